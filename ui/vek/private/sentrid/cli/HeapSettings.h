// The heap's settings for the whole process, made at its start.
#pragma once

// The most heap arenas the process keeps.
constexpr int HeapArenasMost = 4;

// Bounds the heap's arenas to HeapArenasMost. Made before any thread starts:
// the bound holds for the arenas made after it.
void BoundHeapArenas();
