// IP cameras: snapshots over loopback HTTP and from real libvlc playing the
// camera simulator's stream, photo files and rows in a real database, plate
// recognition against the recognition simulator, and the photo viewer.
#include "common/ProgramSettings.h"
#include "common/SettingsText.h"
#include "platform/ini/IniFile.h"
#include "devices/CameraU.h"
#include "devices/DeviceTiming.h"
#include "devices/IPCamerasU.h"
#include "devices/ShowFotoU.h"
#include "devices/VLCU.h"
#include "support/CameraSim.h"
#include "support/HttpTestServer.h"
#include "support/LoopbackServer.h"
#include "support/MessageRecorder.h"
#include "support/TempDatabase.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

class Cameras : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeviceTiming::CameraPassMs = 5;
        DeviceTiming::CameraWaitStepMs = 5;
        if (qEnvironmentVariableIsEmpty("WB_VLC_OPTIONS"))
            qputenv("WB_VLC_OPTIONS", "--vout=dummy --aout=dummy --no-audio");
        setProgramIniPath(dir.filePath("Arm.ini"));
        photos = dir.filePath("photos");
        QDir().mkpath(photos);
        db.exec("INSERT INTO OPERATOR (ID, LOGIN, FIO) VALUES (1, 'OP', 'Оператор')");
        db.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (1, 0, 'PC1')");
        db.exec("INSERT INTO TRANSPORT (ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) "
                "VALUES (0, -1, 'A123BC77', -1, 0)");
        const int transport = db.scalar("SELECT MAX(ID) FROM TRANSPORT").toInt();
        db.exec("EXECUTE PROCEDURE SAVE_TARA(1, 1, ?, 14.2, 1)", {transport});
        taraId = db.scalar("SELECT MAX(ID) FROM EVENT_TARA").toInt();
        db.exec("EXECUTE PROCEDURE SAVE_BRUTTO(1, 1, 0, ?, -1, 38.5, 0, 1, -1, -1, -1, -1, -1, -1, 0, 0, 0, -1)",
                {transport});
        bruttoId = db.scalar("SELECT MAX(ID) FROM EVENT_BRUTTO").toInt();
    }
    void TearDown() override
    {
        cams.reset();
        DeviceTiming::CameraPassMs = 50;
        DeviceTiming::CameraWaitStepMs = 50;
        DeviceTiming::CameraStartWaitMs = 10000;
        TIPCamers::MinFreeSpaceMb = 500.0;
        setProgramIniPath({});
    }

    // A manager on these settings (DIRECTORY_FOTO is the test's folder
    // unless given), its rows written into the test's database.
    TIPCamers& make(QStringList config, bool withFolder = true)
    {
        if (withFolder)
            config << "DIRECTORY_FOTO=" + photos;
        cams = std::make_unique<TIPCamers>(config, &menu, nullptr);
        cams->InsertFoto = [this](int kind, int id, const QDateTime& dt, const QString& name, double massa) {
            const QString sql = kind == 0
                                    ? "INSERT INTO TARA_FOTO (EVENT_TARA_ID, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, ?, ?, ?)"
                                    : "INSERT INTO BRUTTO_FOTO (EVENT_BRUTTO_ID, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, ?, ?, ?)";
            const QString error = db.tryExec(sql, {id, dt, name, massa});
            if (!error.isEmpty())
                throw std::runtime_error(error.toStdString());
        };
        return *cams;
    }
    // Takes a snapshot at this weight and waits for every camera.
    void weigh(double massa, int zavesAction)
    {
        cams->WaitWork();
        cams->DoFixFoto(massa, zavesAction);
        cams->WaitWork();
    }
    QStringList photoFiles() const
    {
        return QDir(photos).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    }

    QTemporaryDir dir;
    QString photos;
    TempDatabase db;
    MessageRecorder messages;
    QMenu menu;
    std::unique_ptr<TIPCamers> cams;
    int taraId = 0, bruttoId = 0;
};

QByteArray jpegOf(int w, int h) { return TestJpeg(w, h, 0x808080); }

// WB_SHOTS=<folder> keeps pictures of the windows for a person to look at.
void shot(QWidget& w, const char* name)
{
    const QString folder = qEnvironmentVariable("WB_SHOTS");
    if (!folder.isEmpty())
        w.grab().save(QDir(folder).filePath(QString::fromLatin1(name) + ".png"));
}

// ------------------------------------------------------------------ settings

TEST_F(Cameras, EntriesWindowsMenuAndMarker)
{
    CameraSim sim;
    HttpTestServer snapshots;
    snapshots.route("/shot.jpg", HttpTestServer::Route(200, "OK", "image/jpeg", jpegOf(64, 48)));
    TIPCamers& c = make({"CAMERA_COUNT=3",
                         "CAMERA_USE0=1", "CAMERA_SNAPSHOT_URL0=" + snapshots.url("/shot.jpg"), "CAMERA_CAPTION0=Въезд",
                         "CAMERA_USE1=0", "CAMERA_VIDEO_URL1=" + sim.url("/video.mjpg"),
                         "CAMERA_USE2=1", "CAMERA_VIDEO_URL2=" + sim.url("/video.mjpg"), "CAMERA_CAPTION2=Выезд",
                         "CAMERA_SCALE2=7", "CAMERA_SAVE2=2"});
    ASSERT_TRUE(c.LoadCamera());
    EXPECT_TRUE(messages.empty());
    QFile marker(photos + "/foto.dir");
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), QByteArray("K 5.0\r\n"));

    ASSERT_EQ(c.IPCameraList.size(), 2u);
    EXPECT_EQ(c.IPCameraList[0]->Index, 0);
    EXPECT_EQ(c.IPCameraList[1]->Index, 2);
    EXPECT_EQ(c.CameraThreadList.size(), 2u);
    EXPECT_EQ(c.IPCameraList[0]->frmCamera, nullptr); // snapshots only: no window, no menu item
    TfrmCamera* w = c.IPCameraList[1]->frmCamera;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Выезд");
    EXPECT_EQ(w->StatusPanel0->text(), "Размер снимка: 1278 X 719");
    ASSERT_EQ(menu.actions().size(), 1);
    QAction* item = menu.actions()[0];
    EXPECT_EQ(item->text(), "Выезд");
    EXPECT_EQ(item->data().toInt(), 1);
    EXPECT_FALSE(w->isVisible());
    item->trigger();
    EXPECT_TRUE(w->isVisible());
    QTest::qWait(300);
    shot(*w, "camera-window");
    w->close(); // only hides: the video plays on
    EXPECT_TRUE(c.IPCameraList[1]->vlcMediaPlayer->IsPlaying());

    cams.reset();
    EXPECT_TRUE(menu.actions().isEmpty());
    EXPECT_TRUE(programIni().readInteger("Camera2", "Width", 0) > 0); // placement kept
}

TEST_F(Cameras, PhotoSizes)
{
    const struct {
        int scale, w, h;
    } sizes[] = {{1, 1120, 630}, {2, 960, 540}, {3, 800, 450}, {0, 1278, 719}, {7, 1278, 719}};
    for (const auto& s : sizes) {
        TIPCamera c(0, {"CAMERA_SCALE0=" + QString::number(s.scale)});
        EXPECT_EQ(c.FotoWidth(), s.w) << s.scale;
        EXPECT_EQ(c.FotoHeight(), s.h) << s.scale;
    }
}

TEST_F(Cameras, FolderFailuresStopTheWorkstation)
{
    QFile file(dir.filePath("a-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        const char* what;
        QString folder;
    } cases[] = {{"empty setting", QString()},
                 {"missing folder", dir.filePath("nowhere/deeper")},
                 {"parent is a file", dir.filePath("a-file/photos")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        TIPCamers& m = make({"DIRECTORY_FOTO=" + c.folder, "CAMERA_COUNT=0"}, false);
        EXPECT_FALSE(m.LoadCamera());
        ASSERT_EQ(messages.calls().size(), 1u);
        EXPECT_TRUE(messages.last().text.startsWith("Указанный в \"Администраторе Комплекса\" каталог"));
        EXPECT_EQ(messages.last().caption, "IP-камеры");
    }
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("foto.dir")));
}

TEST_F(Cameras, NoCamerasStillMarksTheFolderAndWarnsOfSpace)
{
    TIPCamers::MinFreeSpaceMb = 1e12; // any disk is short of this
    TIPCamers& c = make({});
    EXPECT_TRUE(c.LoadCamera());
    EXPECT_TRUE(c.IPCameraList.empty());
    EXPECT_TRUE(QFile::exists(photos + "/foto.dir"));
    ASSERT_EQ(messages.calls().size(), 1u);
    EXPECT_TRUE(messages.last().text.startsWith("Свободного места на диске куда сохраняются фотографии с IP-камер осталось: "));
    EXPECT_TRUE(messages.last().text.endsWith(" Мб"));
}

TEST_F(Cameras, AVideoThatDoesNotStartAsksWhetherToGoOn)
{
    DeviceTiming::CameraStartWaitMs = 300;
    const int closed = ClosedLoopbackPort();
    const QStringList config = {"CAMERA_COUNT=1", "CAMERA_USE0=1", "CAMERA_CAPTION0=Весы",
                                QStringLiteral("CAMERA_VIDEO_URL0=http://127.0.0.1:%1/v.mjpg").arg(closed)};
    messages.answer(ui::No);
    EXPECT_FALSE(make(config).LoadCamera());
    ASSERT_EQ(messages.calls().size(), 1u);
    EXPECT_EQ(messages.last().text, "Камера не отвечает: Весы\r\n\r\nПродолжить загрузку программы дальше?");
    EXPECT_EQ(messages.last().caption, "IP камера");
    EXPECT_EQ(messages.last().defaultButton, ui::No);

    messages.answer(ui::Yes);
    EXPECT_TRUE(make(config).LoadCamera());
    EXPECT_EQ(cams->CameraThreadList.size(), 1u);
}

// ------------------------------------------------------------------ snapshots

TEST_F(Cameras, WhichCamerasTakeASnapshot)
{
    HttpTestServer s;
    s.route("/a.jpg", HttpTestServer::Route(200, "OK", "image/jpeg", jpegOf(64, 48)));
    const QString url = s.url("/a.jpg");
    TIPCamers& c = make({"CAMERA_COUNT=4",
                         "CAMERA_USE0=1", "CAMERA_SNAPSHOT_URL0=" + url, "CAMERA_SAVE0=1",
                         "CAMERA_USE1=1", "CAMERA_SNAPSHOT_URL1=" + url, "CAMERA_SAVE1=2",
                         "CAMERA_USE2=1", "CAMERA_SNAPSHOT_URL2=" + url, "CAMERA_SAVE2=3",
                         "CAMERA_USE3=1", "CAMERA_SNAPSHOT_URL3=" + url, "CAMERA_SAVE3=0"});
    ASSERT_TRUE(c.LoadCamera());
    const struct {
        int zaves;
        size_t frames[4];
    } cases[] = {{0, {1, 0, 1, 0}}, {1, {0, 1, 1, 0}}, {255, {0, 0, 0, 0}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.zaves);
        c.ClearIPCamera();
        weigh(10.0, k.zaves);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.IPCameraList[size_t(i)]->KadrList.size(), k.frames[i]) << i;
    }
}

TEST_F(Cameras, HttpSnapshotFailures)
{
    HttpTestServer s;
    s.requireBasicAuth("admin", "s3cret");
    s.route("/a.jpg", HttpTestServer::Route(200, "OK", "image/jpeg", jpegOf(64, 48)));
    s.route("/page", HttpTestServer::Route(200, "OK", "text/html", "<html>login</html>"));
    const struct {
        const char* what;
        QString url;
        bool ok;
        const char* problem; // what follows the prefix
    } cases[] = {
        {"login in the address", s.urlWithLogin("/a.jpg", "admin", "s3cret"), true, nullptr},
        {"no login", s.url("/a.jpg"), false, "Сервер 127.0.0.1 отказал в доступе: неверное имя пользователя или пароль. "},
        {"wrong password", s.urlWithLogin("/a.jpg", "admin", "wrong"), false,
         "Сервер 127.0.0.1 отказал в доступе: неверное имя пользователя или пароль. "},
        {"not a picture", s.urlWithLogin("/page", "admin", "s3cret"), false,
         "Ответ камеры не является изображением JPEG (text/html)."},
        {"not http", "file://" + dir.filePath("x.jpg"), false, "Протокол \"file\" в адресе не поддерживается. "},
    };
    QFile x(dir.filePath("x.jpg"));
    x.open(QIODevice::WriteOnly);
    x.write(jpegOf(8, 8));
    x.close();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        TIPCamera cam(0, {"CAMERA_SNAPSHOT_URL0=" + k.url, "CAMERA_CAPTION0=Въезд", "CAMERA_SAVE0=3"});
        const QString problem = cam.DoFotoHttp(12.5);
        EXPECT_EQ(problem.isEmpty(), k.ok) << problem.toStdString();
        EXPECT_EQ(cam.KadrList.size(), k.ok ? 1u : 0u);
        if (!k.ok) {
            EXPECT_TRUE(problem.startsWith(QStringLiteral("Въезд DoFoto: Exception - ") + QString::fromUtf8(k.problem)))
                << problem.toStdString();
            EXPECT_FALSE(problem.contains("s3cret"));
            EXPECT_FALSE(problem.contains("wrong"));
        } else {
            EXPECT_DOUBLE_EQ(cam.KadrList[0]->Massa, 12.5);
            EXPECT_EQ(cam.KadrList[0]->JpgMemory, jpegOf(64, 48));
        }
    }
    EXPECT_EQ(AddressForMessages("http://admin:s3cret@cam.local/a.jpg"), "http://cam.local/a.jpg");
}

TEST_F(Cameras, LibvlcSnapshotOfTheSimulatorsVideo)
{
    CameraSim sim;
    const QString cwdFile = QDir::current().filePath("tmp0fix.png");
    TIPCamers& c = make({"CAMERA_COUNT=1", "CAMERA_USE0=1", "CAMERA_VIDEO_URL0=" + sim.url("/video.mjpg"),
                         "CAMERA_SAVE0=1", "CAMERA_SCALE0=3", "CAMERA_QUALITY0=70"});
    ASSERT_TRUE(c.LoadCamera());
    TIPCamera& cam = *c.IPCameraList[0];
    // the first pictures may not have reached the video output yet
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            weigh(7.5, 0);
            return !cam.KadrList.empty();
        },
        20000))
        << c.CameraThreadList[0]->Msg.toStdString();
    ASSERT_FALSE(cam.KadrList.empty());
    EXPECT_EQ(QImage::fromData(cam.KadrList.back()->JpgMemory, "JPEG").size(), QSize(800, 450));
    EXPECT_FALSE(QFile::exists(cwdFile)); // snapshots stay in a private folder

    ASSERT_TRUE(c.SaveTaraFoto(taraId));
    EXPECT_EQ(db.count("TARA_FOTO", QStringLiteral("EVENT_TARA_ID = %1").arg(taraId)), 1);
}

// ------------------------------------------------------------------ photo files

TEST_F(Cameras, ThreePartialWeighingsWithTwoStoringCameras)
{
    HttpTestServer s;
    s.route("/a.jpg", HttpTestServer::Route(200, "OK", "image/jpeg", jpegOf(320, 240)));
    TIPCamers& c = make({"CAMERA_COUNT=3",
                         "CAMERA_USE0=1", "CAMERA_SNAPSHOT_URL0=" + s.url("/a.jpg"), "CAMERA_SAVE0=2", "CAMERA_SCALE0=3",
                         "CAMERA_USE1=1", "CAMERA_SNAPSHOT_URL1=" + s.url("/a.jpg"), "CAMERA_SAVE1=3",
                         "CAMERA_USE2=1", "CAMERA_SNAPSHOT_URL2=" + s.url("/a.jpg"), "CAMERA_SAVE2=1"});
    ASSERT_TRUE(c.LoadCamera());
    for (double w : {12.1, 13.2, 14.3})
        weigh(w, 1);
    ASSERT_TRUE(c.SaveBruttoFoto(bruttoId));
    for (const auto& cam : c.IPCameraList)
        EXPECT_TRUE(cam->KadrList.empty());

    QSqlQuery q(db.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT AUTO_NUMBER, MASSA, DT_FOTO FROM BRUTTO_FOTO WHERE EVENT_BRUTTO_ID = %1 "
                                      "ORDER BY MASSA, AUTO_NUMBER").arg(bruttoId)));
    QStringList names;
    QList<double> masses;
    while (q.next()) {
        names << q.value(0).toString();
        masses << q.value(1).toDouble();
        EXPECT_EQ(q.value(2).toDateTime().toString("yyMMddHHmmsszzz"), q.value(0).toString());
    }
    EXPECT_EQ(masses, (QList<double>{12.1, 12.1, 13.2, 13.2, 14.3, 14.3}));
    QStringList files;
    for (const QString& n : names)
        files << n + ".jpg";
    files.sort();
    EXPECT_EQ(photoFiles(), files);
    // stored at the configured size, aspect not kept
    QStringList sizes;
    for (const QString& f : files)
        sizes << QString("%1x%2").arg(QImage(photos + "/" + f).width()).arg(QImage(photos + "/" + f).height());
    EXPECT_EQ(sizes.count("800x450"), 3);
    EXPECT_EQ(sizes.count("1278x719"), 3);
}

TEST_F(Cameras, ATakenNameMovesTheTimeOnAndAFailedRowLeavesNoFile)
{
    HttpTestServer s;
    s.route("/a.jpg", HttpTestServer::Route(200, "OK", "image/jpeg", jpegOf(64, 48)));
    TIPCamers& c = make({"CAMERA_COUNT=1", "CAMERA_USE0=1", "CAMERA_SNAPSHOT_URL0=" + s.url("/a.jpg"),
                         "CAMERA_SAVE0=1"});
    ASSERT_TRUE(c.LoadCamera());
    weigh(5.0, 0);
    TKadr& k = *c.IPCameraList[0]->KadrList[0];
    const QDateTime taken = k.DT;
    QFile other(photos + "/" + k.JpgFN() + ".jpg");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("earlier photo");
    other.close();
    ASSERT_TRUE(c.SaveTaraFoto(taraId));
    const QString stored = db.scalar("SELECT AUTO_NUMBER FROM TARA_FOTO").toString();
    EXPECT_EQ(stored, taken.addMSecs(1).toString("yyMMddHHmmsszzz"));
    EXPECT_TRUE(QFile::exists(photos + "/" + stored + ".jpg"));
    QFile again(other.fileName());
    again.open(QIODevice::ReadOnly);
    EXPECT_EQ(again.readAll(), QByteArray("earlier photo"));

    // a row that cannot be written: no file without its row, the frame kept
    weigh(6.0, 0);
    const int before = int(photoFiles().size());
    EXPECT_FALSE(c.SaveTaraFoto(999999));
    EXPECT_EQ(int(photoFiles().size()), before);
    EXPECT_EQ(c.IPCameraList[0]->KadrList.size(), 1u);
}

// ------------------------------------------------------------------ recognition

TEST(Recognition, AnswerValues)
{
    const QString answer = "[{\"plate_text\": \"a123bc77\", \"confidence\": 87.5, \"rect\": 1}, "
                           "{\"plate_text\": \"X999XX99\", \"confidence\": 99}]";
    EXPECT_EQ(GetAnswerValue(answer, "PLATE_TEXT:"), "A123BC77");
    EXPECT_EQ(GetAnswerValue(answer, "CONFIDENCE:"), "87.5");
    EXPECT_EQ(GetAnswerValue("{\"plate_text\": \"A123BC77\"}", "PLATE_TEXT:"), "");
    EXPECT_EQ(GetAnswerValue("] [", "PLATE_TEXT:"), "");
    EXPECT_EQ(GetAnswerValue("[{\"x\":1}]", "PLATE_TEXT:"), "");

    const struct {
        const char* text;
        int value;
    } confidences[] = {{"87.5", 88}, {"86.5", 86}, {"90", 90}, {"abc", 0}, {"", 0}, {"250", 100}, {"-3", 0}};
    for (const auto& c : confidences)
        EXPECT_EQ(ConfidenceValue(c.text), c.value) << c.text;

    const struct {
        TViinex service;
        const char* plate;
        bool ok;
    } plates[] = {{TViinex::Viinex2, "X123AB77", true}, {TViinex::Viinex2, "A12BCD77", false},
                  {TViinex::Viinex2, "A123AB7", false},  {TViinex::Viinex3, "A123MB77", true},
                  {TViinex::Viinex3, "1123MB77", false}, {TViinex::Viinex3, "A123MB777", true},
                  {TViinex::Viinex2, "X123Аb77", false}};
    for (const auto& p : plates)
        EXPECT_EQ(PlateAccepted(p.service, QString::fromUtf8(p.plate)), p.ok) << p.plate;
}

TEST(Recognition, MergeOfTheTwoServices)
{
    const struct {
        const char* v2;
        int c2;
        const char* v3;
        int c3;
        const char* plate;
        int confidence;
    } cases[] = {{"X123AB77", 90, "A123MB77", 80, "A123AB77", 80},
                 {"", 0, "A123BC77", 70, "A123##77", 2},
                 {"X123BC77", 60, "", 0, "#1#3BC77", 1},
                 {"", 0, "", 0, "KEPT", 5}};
    for (const auto& c : cases) {
        TPlateReadings r;
        r.PlateText = "KEPT";
        r.PlateConfidence = 5;
        r.PlateTextViinex2 = c.v2;
        r.PlateConfidenceViinex2 = c.c2;
        r.PlateTextViinex3 = c.v3;
        r.PlateConfidenceViinex3 = c.c3;
        MergePlate(r);
        EXPECT_EQ(r.PlateText, c.plate);
        EXPECT_EQ(r.PlateConfidence, c.confidence);
    }
}

TEST_F(Cameras, PlatesFromTheRecognitionServices)
{
    CameraSim sim({"--viinex", "0,0"});
    qputenv("WB_VIINEX_PORTS", sim.viinexPorts());
    TIPCamers& c = make({"CAMERA_COUNT=2",
                         "CAMERA_USE0=1", "CAMERA_SNAPSHOT_URL0=" + sim.url("/snapshot.jpg"), "CAMERA_RECOGNITION0=1",
                         "CAMERA_USE1=1", "CAMERA_SNAPSHOT_URL1=" + sim.url("/snapshot.jpg"), "CAMERA_SAVE1=1"});
    ASSERT_TRUE(c.LoadCamera());
    EXPECT_TRUE(c.UseViinex());
    weigh(9.0, 1); // a gross weighing: only the recognising camera
    c.SetPlateParam();
    EXPECT_EQ(c.PlateText(), "A123BC77") << c.CameraThreadList[0]->Msg.toStdString();
    EXPECT_EQ(c.PlateConfidence(), 88);
    EXPECT_EQ(c.IPCameraList[1]->KadrList.size(), 0u);

    // the services are gone: the plate stays unread, nobody is told
    c.ClearIPCamera();
    qputenv("WB_VIINEX_PORTS", "1,1");
    weigh(9.0, 0);
    c.SetPlateParam();
    EXPECT_EQ(c.PlateText(), "");
    EXPECT_EQ(c.PlateConfidence(), 0);
    EXPECT_TRUE(c.CameraThreadList[0]->Msg.contains(": Viinex2> DoRecognitionFoto: Exception Viinex2 - "));
    EXPECT_TRUE(messages.empty());
    qunsetenv("WB_VIINEX_PORTS");
}

TEST_F(Cameras, AnOversizedAnswerIsNoReading)
{
    HttpTestServer services;
    QByteArray huge = "[{\"plate_text\": \"A123BC77\", \"confidence\": 99, \"pad\": \"";
    huge += QByteArray(1100 * 1024, 'x') + "\"}]";
    services.route("/v1/svc/alpr0", HttpTestServer::Route(200, "OK", "application/json", huge));
    qputenv("WB_VIINEX_PORTS", QByteArray::number(services.port()) + "," + QByteArray::number(services.port()));
    TPlateReadings r;
    EXPECT_FALSE(DoRecognitionFoto("Въезд", jpegOf(8, 8), r).isEmpty());
    EXPECT_EQ(r.PlateText, "");
    ASSERT_FALSE(services.requests().empty());
    EXPECT_EQ(services.requests()[0].method, "POST");
    EXPECT_EQ(services.requests()[0].body, jpegOf(8, 8));
    qunsetenv("WB_VIINEX_PORTS");
}

TEST_F(Cameras, TheBestCameraGivesThePlate)
{
    TIPCamers& c = make({"CAMERA_COUNT=2", "CAMERA_USE0=1", "CAMERA_RECOGNITION0=1", "CAMERA_SNAPSHOT_URL0=http://127.0.0.1:1/",
                         "CAMERA_USE1=1", "CAMERA_RECOGNITION1=1", "CAMERA_SNAPSHOT_URL1=http://127.0.0.1:1/"});
    ASSERT_TRUE(c.LoadCamera());
    const struct {
        int first, second;
        const char* plate;
    } cases[] = {{2, 75, "B222BB22"}, {75, 75, "A111AA11"}, {0, 0, ""}};
    for (const auto& k : cases) {
        c.IPCameraList[0]->PlateText = k.first ? "A111AA11" : "";
        c.IPCameraList[0]->PlateConfidence = k.first;
        c.IPCameraList[1]->PlateText = k.second ? "B222BB22" : "";
        c.IPCameraList[1]->PlateConfidence = k.second;
        c.SetPlateParam();
        EXPECT_EQ(c.PlateText(), k.plate);
    }
}

// ------------------------------------------------------------------ photo viewer

class PhotoViewer : public Cameras {
protected:
    void photo(const char* table, int event, const QDateTime& dt, double massa, bool file = true)
    {
        const QString name = dt.toString("yyMMddHHmmsszzz");
        db.exec(QStringLiteral("INSERT INTO %1 (%2, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, ?, ?, ?)")
                    .arg(table, QString(table) == "TARA_FOTO" ? "EVENT_TARA_ID" : "EVENT_BRUTTO_ID"),
                {event, dt, name, massa});
        if (file)
        {
            QImage picture(QSize(200 + int(massa), 100), QImage::Format_RGB32);
            picture.fill(QColor(40, 90, 160));
            picture.save(photos + "/" + name + ".jpg", "JPEG");
        }
    }
};

TEST_F(PhotoViewer, PhotosInTheOrderTheyWereTaken)
{
    const QDateTime t(QDate(2025, 3, 14), QTime(9, 30, 15, 123));
    photo("BRUTTO_FOTO", bruttoId, t.addSecs(60), 24.0);
    photo("BRUTTO_FOTO", bruttoId, t, 12.0);
    TShowFotoForm v(db.db(), photos + "/");
    EXPECT_FALSE(v.LoadTaraList(taraId)); // no tare photos: its page stays hidden
    ASSERT_TRUE(v.LoadBruttoList(bruttoId));
    EXPECT_FALSE(v.PC_Main->isTabVisible(0));
    EXPECT_TRUE(v.PC_Main->isTabVisible(1));
    EXPECT_EQ(v.BruttoPanels[0]->text(), " Снимок : 1 из 2");
    EXPECT_EQ(v.BruttoPanels[1]->text(), " Дата снимка : 14 Mar 2025 09:30:15");
    EXPECT_EQ(v.BruttoPanels[2]->text(), " Масса : 12.00 т");
    EXPECT_EQ(v.Image_Brutto->pixmap().width(), 212);
    v.SBtn_BruttoPrev->click();
    EXPECT_EQ(v.BruttoPanels[0]->text(), " Снимок : 1 из 2");
    v.SBtn_BruttoNext->click();
    v.SBtn_BruttoNext->click();
    EXPECT_EQ(v.BruttoPanels[0]->text(), " Снимок : 2 из 2");
    EXPECT_EQ(v.BruttoPanels[2]->text(), " Масса : 24.00 т");
    EXPECT_TRUE(messages.empty());
    v.show();
    shot(v, "photo-viewer");
}

TEST_F(PhotoViewer, AMissingFileIsNamedAndTheRestWorks)
{
    const QDateTime t(QDate(2025, 3, 14), QTime(9, 30, 15, 123));
    photo("TARA_FOTO", taraId, t, 14.2, false);
    TShowFotoForm v(db.db(), photos + "/");
    ASSERT_TRUE(v.LoadTaraList(taraId));
    ASSERT_EQ(messages.calls().size(), 1u);
    EXPECT_EQ(messages.last().text, "Фото отсутствует: " + photos + "/250314093015123.jpg");
    EXPECT_EQ(messages.last().caption, "Фотографии взвешивания");
    EXPECT_TRUE(v.Image_Tara->pixmap().isNull());
    EXPECT_EQ(v.TaraPanels[2]->text(), " Масса : 14.20 т");
}

} // namespace
