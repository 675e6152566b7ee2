// The DOM loader's pointer stack: grows by doubling from 32 up to its
// maximum, and shrinks to half once less than a quarter of a capacity of
// 128 or more is in use.
#include "webserver/services/dom/DomTree.h"

#include <cstdlib>

namespace {

// Keeps an array of pointers that start_fn and end_fn push and pop in step with the open elements,
// so stack_top gives the node new content belongs under. The stack owns only its array; the
// pointers stay the caller's unless stack_free gets a release function.
constexpr int FirstCapacity = 32;
constexpr int ShrinkFrom = 128;

}  // namespace

stack* stack_new(int maximum) {
    if (maximum <= 0)
        return nullptr;
    stack* s = static_cast<stack*>(std::calloc(1, sizeof(stack)));
    if (!s)
        return nullptr;
    s->max = maximum;
    s->size = maximum < FirstCapacity ? maximum : FirstCapacity;
    s->data = static_cast<void**>(std::calloc(static_cast<size_t>(s->size), sizeof(void*)));
    if (!s->data) {
        std::free(s);
        return nullptr;
    }
    return s;
}

int stack_push(stack* s, void* pointer) {
    if (!s)
        return 0;
    if (s->sp == s->size) {
        if (s->size >= s->max)
            return 0;
        // Comparing with half the maximum keeps the doubling from overflowing an int: with a
        // maximum of 100, the size goes 32, 64, then 100.
        int grown = s->size > s->max / 2 ? s->max : s->size * 2;
        void** data = static_cast<void**>(std::realloc(s->data, static_cast<size_t>(grown) * sizeof(void*)));
        if (!data)
            return 0;
        s->data = data;
        s->size = grown;
    }
    if (s->sp < 0 || s->sp > s->size)
        return 0;
    s->data[s->sp++] = pointer;
    return 1;
}

void* stack_pop(stack* s) {
    if (!s || s->sp <= 0 || s->sp > s->size)
        return nullptr;
    // With 128 slots and 31 in use the array drops to 64, leaving room for 33 pushes before it
    // must grow again. If realloc fails, the old array stays valid.
    if (s->size >= ShrinkFrom && s->sp < s->size / 4) {
        int half = s->size / 2;
        if (void** data = static_cast<void**>(std::realloc(s->data, static_cast<size_t>(half) * sizeof(void*)))) {
            s->data = data;
            s->size = half;
        }
    }
    return s->data[--s->sp];
}

void* stack_top(stack* s) { return s && s->sp > 0 ? s->data[s->sp - 1] : nullptr; }

void stack_free(stack* s, void (*release)(void*)) {
    if (!s)
        return;
    if (release)
        while (s->sp > 0)
            release(stack_pop(s));
    std::free(s->data);
    std::free(s);
}
