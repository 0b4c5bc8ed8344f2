/*
 * Opens one dictionary list modally for browsing: the list is built on the owner, captioned, its
 * selection button is hidden, an optional capture-free step prepares it, and then it runs through
 * ui::execDialog. A database error raised while the list is built, prepared or run is shown with
 * the server's text, and no window remains afterwards.
 */
#include "dictionaries/DictMenu.h"

#include "common/DBConnection.h"
#include "dictionaries/CargoDangerU.h"
#include "dictionaries/CargoU.h"
#include "dictionaries/DictSql.h"
#include "dictionaries/MarkaU.h"
#include "dictionaries/OrgU.h"
#include "dictionaries/PaymentU.h"
#include "dictionaries/TrailerU.h"
#include "dictionaries/TransportU.h"
#include "platform/ui/MessageBox.h"

#include <QPushButton>

#include <memory>

namespace {

// prepare takes a plain function pointer, so only lambdas without captures can be passed, as the
// switch below does.
template <class List>
void browse(QWidget* owner, const QString& caption, void (*prepare)(List&) = nullptr)
{
    // The list lives on the stack inside the try, so a throwing constructor (the data set opens at
    // creation) falls straight to ShowDBError.
    try {
        List f(owner);
        f.setWindowTitle(caption);
        f.btOk->hide();
        if (prepare)
            prepare(f);
        ui::execDialog(f);
    } catch (const EDatabaseError& e) {
        ShowDBError(e.text(), owner);
    }
}

} // namespace

void BrowseDictionary(QWidget* owner, TDictionary which, const QString& caption)
{
    // A TDictionary value outside these cases opens nothing.
    switch (which) {
    case TDictionary::Org:
        browse<TfrmOrg>(owner, caption, [](TfrmOrg& f) { f.OpenOrganization(); });
        break;
    case TDictionary::Cargo:
        browse<TfrmCargo>(owner, caption);
        break;
    case TDictionary::CargoDanger:
        browse<TfrmCargoDanger>(owner, caption);
        break;
    case TDictionary::Transport:
        browse<TfrmTransport>(owner, caption, [](TfrmTransport& f) { f.TransportAction = taAll; });
        break;
    case TDictionary::Trailer:
        browse<TfrmTrailer>(owner, caption);
        break;
    case TDictionary::Marka:
        browse<TfrmMarka>(owner, caption);
        break;
    case TDictionary::Payment:
        browse<TfrmPayment>(owner, caption);
        break;
    }
}
