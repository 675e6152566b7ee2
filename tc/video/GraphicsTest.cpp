// The flags that every graphics test sets.
#include "tc/video/GraphicsTest.h"

// Marks a test as interactive, single-threaded and for the field; the pattern's device constructor
// calls it, so a derived constructor can change a flag afterwards.
void SetGraphicsTestFlags(Test& test) {
    test.SetInteractive(true);
    test.SetCompleteMask(true);
    test.SetRunSingleThreadedOnly(true);
    test.SetFieldTest(true);
    test.SetRequiresMedia(false);
    test.SetRequiresEquipment(false);
    test.SetRequiresWindow(false);
    test.SetQuickMask(false);
    test.SetRunLocalOnly(false);
}
