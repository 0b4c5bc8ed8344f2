#pragma once
// The vehicle list: browsing and editing the vehicles, and choosing one in a
// mode that the caller sets.

// Which vehicles the list shows when a caller chooses.
enum TTransportAction { taAll, taTara, taBrutto };
