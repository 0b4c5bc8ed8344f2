#pragma once
// Database and server names as administrators type them: besides a bare path,
// the forms Firebird's own tools take (isql-fb, the server's documentation),
// taken apart into the computer, the port and the file; and section "DB" of
// the settings resolved into one connection. A name that cannot be taken
// apart, or whose parts disagree, is refused with a Russian sentence naming
// the connection dialogs' fields ("Имя компьютера", "Файл базы данных").
#include <QString>

// The file field: "PATH", "HOST:PATH", "HOST/PORT:PATH", "[ADDRESS]:PATH",
// "[ADDRESS]/PORT:PATH" and "inet://HOST[:PORT]/PATH" (also inet4://,
// inet6://; "inet://HOST//var/x.fdb" for an absolute path). A path that
// starts with "/" or a drive letter ("C:\...") names no computer, whatever
// it holds.
struct TDatabaseName {
    QString host;  // as written ("[::1]" keeps its brackets); empty: none
    QString port;  // as written; empty: none
    QString file;  // the path on the server's computer (or an alias)
    QString error; // the Russian sentence when it is none of the forms
};
TDatabaseName ParseDatabaseName(const QString& text);

// The server field: "HOST", "HOST/PORT", "[ADDRESS]", "[ADDRESS]/PORT".
struct TServerName {
    QString host;
    QString port;
    QString error;
};
TServerName ParseServerName(const QString& text);

// localhost, an address of the loopback (127.x.x.x, [::1]) or this
// computer's own name.
bool IsThisComputer(const QString& host);

// A port as written ("3051") checked: 1..65535, else 0.
int PortNumber(const QString& port);

// The field a refusal points at.
enum class TDBField { None, Server, File };

// Section "DB" of Arm, Admin and Report, as stored or typed: Protocol (0 the
// server on this computer, 1 TCP, 2 named pipe, 3 SPX), ServerName, Port,
// DBFile.
struct TDBSettings {
    int protocol = 0;
    QString server;
    int port = 3050;
    QString file;
};

// The settings with the forms taken apart: a computer or port written in the
// server or file field goes to ServerName and Port, the file field keeps the
// path alone; a port written in a name wins over Port. Refused (error and
// the field to correct) when a field is none of the forms, when no computer
// is named under a protocol that needs one, when the two fields name
// different computers or ports, or when the local protocol is given another
// computer's file.
struct TDBResolved {
    TDBSettings settings;
    QString error;
    TDBField field = TDBField::None;
};
TDBResolved ResolveDBSettings(const TDBSettings& typed);
