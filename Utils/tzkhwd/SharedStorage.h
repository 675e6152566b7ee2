// Whether the array controller holds a shared-storage volume other than the
// boot drive: the logical drives of /proc/partitions ("tvrss" names).
#pragma once

// 1 when such a volume exists, else 0.
int CheckForNonBootVoskel();
