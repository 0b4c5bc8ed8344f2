#include "administrator/AddEditCameraU.h"

#include "administrator/AdminForms.h"
#include "common/FormHelpers.h"
#include "devices/VLCU.h"
#include "devices/VideoPanel.h"
#include "devices/VideoPlayer.h"
#include "platform/net/Http.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

std::function<bool()> TfrmAddEditCamera::LoadVLC = [] { return LoadVLCLibrary(false); };
std::function<void(TfrmTestCamera&)> TfrmAddEditCamera::ShowTestWindow = [](TfrmTestCamera& w) { ui::execDialog(w); };

namespace {

const QString kSettingsError = QStringLiteral("Ошибка в настройках программы");
const QString kVideoError = QStringLiteral("Ошибка видеопотока");
// How often the video test looks at its stream.
constexpr int kVideoWatchMs = 200;

QButtonGroup* radioGroup(QGroupBox* box, const QStringList& items, const char* name)
{
    auto* group = new QButtonGroup(box);
    group->setObjectName(QLatin1String(name));
    auto* l = new QVBoxLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* rb = new QRadioButton(items[i], box);
        group->addButton(rb, i);
        l->addWidget(rb);
    }
    return group;
}

QWidget* tabPage(const QString& banner, QWidget* parent, QVBoxLayout** layout)
{
    auto* page = new QWidget(parent);
    *layout = new QVBoxLayout(page);
    (*layout)->addWidget(GreyBanner(banner, page));
    return page;
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TfrmTestCamera::TfrmTestCamera(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmTestCamera"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(696, 578);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    // the picture fills the window, scaled to fit with its aspect kept (the
    // panel paints it so; libvlc fits its video into the panel the same
    // way): a whole picture at any window size, without scrolling
    PanelVideo = Named(new TVideoPanel(this), "PanelVideo");
    PanelVideo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    l->addWidget(PanelVideo, 1);
    SB_Main = Named(new QStatusBar(this), "SB_Main");
    StatusPanel = new QLabel(QStringLiteral(" Разрешение снимка :"), SB_Main);
    StatusPanel->setMinimumWidth(220);
    // the bar's one panel: its whole width, for the longest of its texts
    SB_Main->addWidget(StatusPanel, 1);
    l->addWidget(SB_Main);
    resize(900, 600);
}

TfrmAddEditCamera::TfrmAddEditCamera(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmAddEditCamera"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumWidth(640);
    auto* root = new QVBoxLayout(this);
    root->addWidget(InfoBanner(QStringLiteral("Настройки фотографии с IP-камеры"), this));

    auto* top = new QHBoxLayout;
    auto* conn = new QGroupBox(QStringLiteral(" Настройки подключения к камере "), this);
    auto* cf = new QFormLayout(conn);
    edCaption = Named(new QLineEdit(conn), "edCaption");
    edCaption->setMaxLength(512);
    cf->addRow(QStringLiteral("Название :"), edCaption);
    edVideoURL = Named(new QLineEdit(conn), "edVideoURL");
    edVideoURL->setToolTip(QStringLiteral("Например, в таком виде:\nrtsp://admin:password@192.168.1.64:554/Streaming/Channels/101"));
    cf->addRow(QStringLiteral("Ссылка на видеопоток :"), edVideoURL);
    edSnapshotURL = Named(new QLineEdit(conn), "edSnapshotURL");
    cf->addRow(QStringLiteral("Ссылка на снимок :"), edSnapshotURL);
    auto* note = new QLabel(QStringLiteral("* Если указаны сразу две ссылки (видеопоток и снимок), то фотография взвешивания "
                                           "будет загружаться по ссылке снимка."),
                            conn);
    note->setWordWrap(true);
    cf->addRow(note);
    top->addWidget(conn, 1);
    auto* tests = new QVBoxLayout;
    btnTestVideo = Named(new QPushButton(QStringLiteral("Тест видеопотока"), this), "btnTestVideo");
    btnTestSnapshot = Named(new QPushButton(QStringLiteral("Тест снимка"), this), "btnTestSnapshot");
    tests->addWidget(btnTestVideo);
    tests->addWidget(btnTestSnapshot);
    tests->addStretch(1);
    top->addLayout(tests);
    root->addLayout(top);

    pcCamera = Named(new QTabWidget(this), "pcCamera");
    QVBoxLayout* l = nullptr;
    QWidget* quality = tabPage(QStringLiteral("  Качество сохраняемого на диск снимка"), pcCamera, &l);
    auto* qf = new QHBoxLayout;
    qf->addWidget(new QLabel(QStringLiteral("Качество сжатия снимка :"), quality));
    seCompressionQuality = Named(new QSpinBox(quality), "seCompressionQuality");
    seCompressionQuality->setRange(35, 95);
    seCompressionQuality->setValue(60);
    seCompressionQuality->setToolTip(QStringLiteral("мин. = 35, макс. = 95"));
    qf->addWidget(seCompressionQuality);
    qf->addStretch(1);
    l->addLayout(qf);
    auto* remark = new QLabel(QStringLiteral("( чем больше значение - тем выше качество изображения, но больше размер файла )"),
                              quality);
    remark->setWordWrap(true);
    l->addWidget(remark);
    auto* scaleBox = new QGroupBox(QStringLiteral(" Разрешение снимка "), quality);
    RG_Scale = radioGroup(scaleBox,
                          {QStringLiteral("Установить размер - 1280 x 720"), QStringLiteral("Установить размер - 1120 x 630"),
                           QStringLiteral("Установить размер - 960 x 540"), QStringLiteral("Установить размер - 800 x 450")},
                          "RG_Scale");
    l->addWidget(scaleBox);
    auto* sizeNote = new QLabel(QStringLiteral("Чем выше качество сжатия и разрешение снимка, тем больше размер файла"), quality);
    sizeNote->setWordWrap(true);
    l->addWidget(sizeNote);
    l->addStretch(1);
    pcCamera->addTab(quality, QStringLiteral("Качество снимка"));

    QWidget* save = tabPage(QStringLiteral("  Параметры сохранения снимка на диск"), pcCamera, &l);
    auto* saveBox = new QGroupBox(save);
    rgSavePhoto = radioGroup(saveBox,
                             {QStringLiteral("Не сохранять снимок на диск, только видеонаблюдение"),
                              QStringLiteral("Сохранять снимок только  при замере Тары"),
                              QStringLiteral("Сохранять снимок только при замере Брутто"),
                              QStringLiteral("Сохранять снимок при замере Тары и Брутто")},
                             "rgSavePhoto");
    l->addWidget(saveBox);
    l->addStretch(1);
    pcCamera->addTab(save, QStringLiteral("Параметры сохранения снимка"));

    QWidget* recognition = tabPage(QStringLiteral("  Использование камеру в процессе распознавания номера"), pcCamera, &l);
    cbRecognition = Named(
        new QCheckBox(QStringLiteral("Эта камера участвует в распознавании государственного номера автомобиля"), recognition),
        "cbRecognition");
    l->addWidget(cbRecognition);
    auto* viinex = new QLabel(QStringLiteral("Для распознавания гос.номеров автотранспорта, на компьютере должна быть "
                                             "установлена система распознавания Viinex"),
                              recognition);
    viinex->setWordWrap(true);
    l->addWidget(viinex);
    l->addStretch(1);
    pcCamera->addTab(recognition, QStringLiteral("Распознавание"));
    root->addWidget(pcCamera, 1);

    AddDialogButtons(this, root, &btSave, &btCancel, "btSave", "btCancel");

    SetScaleIndex(2);
    SetSaveIndex(3);
    connect(btSave, &QPushButton::clicked, this, [this] { btSaveClick(); });
    connect(btnTestVideo, &QPushButton::clicked, this, [this] { TestVideo(); });
    connect(btnTestSnapshot, &QPushButton::clicked, this, [this] { TestSnapshot(); });
}

int TfrmAddEditCamera::ScaleIndex() const { return RG_Scale->checkedId(); }
void TfrmAddEditCamera::SetScaleIndex(int i)
{
    if (QAbstractButton* b = RG_Scale->button(i))
        b->setChecked(true);
}
int TfrmAddEditCamera::SaveIndex() const { return rgSavePhoto->checkedId(); }
void TfrmAddEditCamera::SetSaveIndex(int i)
{
    if (QAbstractButton* b = rgSavePhoto->button(i))
        b->setChecked(true);
}

bool TfrmAddEditCamera::CheckFields()
{
    edCaption->setText(edCaption->text().trimmed());
    if (edCaption->text().isEmpty()) {
        edCaption->setFocus();
        ui::showMessage(QStringLiteral("Требуется указать название камеры."), kSettingsError, ui::Icon::Error);
        return false;
    }
    edVideoURL->setText(edVideoURL->text().trimmed());
    edSnapshotURL->setText(edSnapshotURL->text().trimmed());
    if (!edVideoURL->text().isEmpty() || !edSnapshotURL->text().isEmpty())
        return true;
    edVideoURL->setFocus();
    ui::showMessage(QStringLiteral("Требуется указать хоть одну ссылку, либо на видеопоток, либо на снимок."),
                    kSettingsError, ui::Icon::Error);
    return false;
}

void TfrmAddEditCamera::btSaveClick()
{
    if (CheckFields())
        accept();
}

void TfrmAddEditCamera::TestVideo()
{
    edVideoURL->setText(edVideoURL->text().trimmed());
    if (edVideoURL->text().isEmpty()) {
        edVideoURL->setFocus();
        ui::showMessage(QStringLiteral("Укажите ссылку на видеопоток ip-камеры."), kSettingsError, ui::Icon::Error);
        return;
    }
    const QString url = edVideoURL->text();
    // RTSP plays through GStreamer; only other addresses need libvlc. Admin
    // stays open: only the test is abandoned
    if (!IsRtspAddress(url) && (!LoadVLC || !LoadVLC())) {
        ui::showMessage(QStringLiteral("Возникла ошибка при загрузке VLC-библиотек. Возможно у вас на компьютере не "
                                       "установлен VLC Player."),
                        QStringLiteral("Ошибка загрузки VLC"), ui::Icon::Error);
        return;
    }
    TfrmTestCamera w(this);
    std::unique_ptr<TVideoPlayer> player = NewVideoPlayer(url, w.PanelVideo);
    if (!player) {
        ui::showMessage(IsRtspAddress(url)
                            ? QStringLiteral("Видеопоток RTSP не может быть открыт: нет модулей GStreamer для RTSP "
                                             "(пакеты gstreamer1.0-plugins-good и gstreamer1.0-libav).")
                            : QStringLiteral("Видеопоток по этому адресу не может быть открыт библиотекой VLC. "
                                             "Проверьте адрес."),
                        kVideoError, ui::Icon::Error);
        return;
    }
    player->Play();
    w.setWindowTitle(edCaption->text());
    // the size only once a picture came (until then, that one is awaited);
    // a stream that does not play says why
    const QString waiting = QStringLiteral(" Ожидание видеопотока...");
    w.StatusPanel->setText(waiting);
    QTimer watch;
    watch.setInterval(kVideoWatchMs);
    bool told = false;
    connect(&watch, &QTimer::timeout, &w, [&] {
        const TVideoStatus st = player->Status();
        w.StatusPanel->setText(st.size.isEmpty() ? waiting
                                                 : QStringLiteral(" Разрешение видеопотока : %1 x %2")
                                                       .arg(st.size.width())
                                                       .arg(st.size.height()));
        if (st.fault == TVideoFault::None || told)
            return;
        told = true;
        watch.stop();
        w.StatusPanel->setText(QStringLiteral(" Видеопоток не воспроизводится"));
        ui::showMessage(VideoFaultText(st, url), kVideoError, ui::Icon::Error, ui::Ok, ui::NoButton, &w);
        w.reject();
    });
    watch.start();
    ShowTestWindow(w);
    watch.stop();
    player->Stop();
    QElapsedTimer t;
    t.start();
    // once the program ends no loop runs any more: nothing to wait with
    while (player->IsPlaying() && t.elapsed() < 10000 && !ui::programEnding())
        waitMs(300);
}

void TfrmAddEditCamera::TestSnapshot()
{
    edSnapshotURL->setText(edSnapshotURL->text().trimmed());
    if (edSnapshotURL->text().isEmpty()) {
        edSnapshotURL->setFocus();
        ui::showMessage(QStringLiteral("Укажите ссылку на снимок ip-камеры."), kSettingsError, ui::Icon::Error);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const net::HttpResponse r = net::HttpGetSnapshot(
        edSnapshotURL->text(), [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    QApplication::restoreOverrideCursor();
    QImage image;
    QString error = r.ok ? QString() : r.error;
    if (r.ok && !image.loadFromData(r.body, "JPEG"))
        error = QStringLiteral("Ответ камеры не является изображением JPEG.");
    if (!error.isEmpty()) {
        ui::showMessage(error, QStringLiteral("Ошибка выгрузки снимка"), ui::Icon::Error);
        return;
    }
    TfrmTestCamera w(this);
    w.PanelVideo->ShowFrame(image);
    w.setWindowTitle(edCaption->text());
    w.StatusPanel->setText(QStringLiteral(" Разрешение снимка : %1 x %2").arg(image.width()).arg(image.height()));
    ShowTestWindow(w);
}
