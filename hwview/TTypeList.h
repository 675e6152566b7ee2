// The growable typed list that holds every list of the resource viewer's
// model. It carries a validity marker; a list whose marker was overwritten
// counts no items and refuses access. Failures are thrown as constant texts
// (const char*).
#pragma once

#include <cstdint>
#include <new>

template <class T>
class TTypeList {
public:
    static constexpr uint32_t validMarker = 0x5A3C96A5;

    TTypeList() { IncreaseListSize(); }
    ~TTypeList() {
        delete[] items;
        items = nullptr;
    }
    TTypeList(const TTypeList&) = delete;
    TTypeList& operator=(const TTypeList&) = delete;

    // Grows the storage by a quarter (64 slots at first); the first `count`
    // items keep their places.
    void IncreaseListSize() {
        if (magic != validMarker)
            return;
        uint32_t grown = capacity == 0 ? 64 : capacity + capacity / 4;
        if (grown <= capacity)
            throw "Memory Allocation Error";
        T* larger = new (std::nothrow) T[grown];
        if (!larger)
            throw "Memory Allocation Error";
        for (uint32_t i = 0; i < count; ++i)
            larger[i] = items[i];
        delete[] items;
        items = larger;
        capacity = grown;
    }

    const T& Add(const T& item) {
        if (count >= capacity)
            IncreaseListSize();
        if (count >= capacity)
            throw "Error: memory corruption.";
        items[count] = item;
        return items[count++];
    }

    unsigned Count() const { return magic == validMarker ? count : 0; }

    T& List(unsigned long index) { return items[CheckedIndex(index)]; }
    const T& List(unsigned long index) const { return items[CheckedIndex(index)]; }
    T& operator[](unsigned long index) { return List(index); }
    const T& operator[](unsigned long index) const { return List(index); }

    // Takes the item out of the list without destroying it; later items move
    // down by one. An index at or above the count changes nothing.
    void Remove(unsigned long index) {
        if (index >= count)
            return;
        for (unsigned long i = index; i + 1 < count; ++i)
            items[i] = items[i + 1];
        --count;
    }

    // Empties the list; its storage stays.
    void Clear() { count = 0; }

    uint32_t magic = validMarker;
    uint32_t capacity = 0;
    uint32_t count = 0;
    T* items = nullptr;

private:
    unsigned long CheckedIndex(unsigned long index) const {
        if (magic != validMarker)
            throw "Error: memory corruption.";
        if (index >= count)
            throw "Error: Index out of bounds.";
        return index;
    }
};

// Destroys every item a list of pointers holds (null slots are skipped),
// then empties the list.
template <class T>
void DeleteAllListItems(TTypeList<T*>& list) {
    for (unsigned i = 0; i < list.Count(); ++i)
        delete list.items[i];
    list.Clear();
}
