#pragma once
// The file behind the archiver's database name. The name may be an alias of
// the server's databases.conf, a path through linked folders or a link to
// the file: the server opens one file for it, and the archiver writes its
// archives, its restore journal and the repair's files beside that file,
// and sweeps that folder.
#include "platform/fbservices/Services.h"

#include <QString>

struct ServerFile {
    QString file;          // the file itself (links resolved); empty when not known
    QString error;         // a Russian sentence: the name leads to no file on this computer
    bool noServer = false; // the server was not asked (it did not answer): file is the name's own, for a path
};

// Asks the server which file it opens for name (its header service names
// the file: an alias's as databases.conf writes it), then resolves what
// links are left here (RealTarget). A server that does not answer leaves a
// path to be resolved here and an alias unknown; a server that refuses the
// name leaves it to the connection to say why.
ServerFile ServerFileOf(const fbsvc::ServiceLogin& login, const QString& name);
