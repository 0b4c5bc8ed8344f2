// The mode and the accepted weight reach every board, whatever its type.
#include "devices/Boards.h"

#include <gtest/gtest.h>

TEST(BoardsState, ModeAndAcceptedWeightReachEveryRegisteredBoard)
{
    TTabloState ledsi, controller, gone;
    RegisterTablo(&ledsi);
    RegisterTablo(&controller);
    // Registering the same board a second time keeps a single entry, which is why the count below
    // is 2 and not 3.
    RegisterTablo(&controller); // once only
    RegisterTablo(&gone);
    UnregisterTablo(&gone);
    EXPECT_EQ(TabloCount(), 2);

    SetBoardsMode(wmAllwaysRed);
    HandWeightToBoards(24.35);
    for (TTabloState* t : {&ledsi, &controller}) {
        EXPECT_EQ(t->WorkingMode.load(), wmAllwaysRed);
        EXPECT_DOUBLE_EQ(t->WeightFixed.load(), 24.35);
        EXPECT_TRUE(t->WeightAccepted.load());
    }
    // A board unregistered before the broadcast keeps its defaults, automatic mode and no accepted
    // weight.
    EXPECT_EQ(gone.WorkingMode.load(), wmAutomatic);
    EXPECT_FALSE(gone.WeightAccepted.load());
    UnregisterTablo(&ledsi);
    UnregisterTablo(&controller);
    EXPECT_EQ(TabloCount(), 0);
}
