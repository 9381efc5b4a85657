#ifndef VARNO_METHODS_EVOLUTION_PARTIAL_SELECTION_H
#define VARNO_METHODS_EVOLUTION_PARTIAL_SELECTION_H

#include <utility>

namespace varno {

// The first `mu` steps of a selection sort of the candidates 0 .. count-1 by a strict order
// `better(a, b)`, with exactly the outcome of the plain scan
//
//     order[k] = k;
//     for p < mu: b = p; for q = p+1 .. count-1: if better(order[q], order[b]) b = q;
//                 swap(order[p], order[b]);
//
// including where ties end up (the scan takes the first of equals in the current order, and
// each swap moves the element it displaces further back), but with O(count + mu log count)
// comparisons instead of O(mu count). A binary heap holds the candidates not yet placed, ordered
// by (better, current position); the one element a step displaces only moves back, so it is
// sifted down. This equals the scan whenever `better` is a strict weak order.
class PartialSelection {
   public:
    // Three scratch arrays of at least `count` entries each, owned by the caller.
    PartialSelection(int* position, int* heap, int* heapSlot)
        : position(position), heap(heap), heapSlot(heapSlot) {}

    template <typename Better>
    void select(int count, int mu, int* order, Better better) {
        for (int k = 0; k < count; ++k) {
            order[k] = k;
            position[k] = k;
            heap[k] = k;
            heapSlot[k] = k;
        }
        size = count;
        auto first = [&](int a, int b) {
            return better(a, b) || (!better(b, a) && position[a] < position[b]);
        };
        for (int slot = size / 2 - 1; slot >= 0; --slot) siftDown(slot, first);
        for (int p = 0; p < mu && size > 0; ++p) {
            const int chosen = heap[0];
            const int b = position[chosen];
            const int displaced = order[p];
            removeTop(first);
            order[p] = chosen;
            position[chosen] = p;
            order[b] = displaced;
            position[displaced] = b;
            if (displaced != chosen) siftDown(heapSlot[displaced], first);
        }
    }

   private:
    template <typename First>
    void siftDown(int slot, First& first) {
        for (;;) {
            int best = slot;
            const int left = 2 * slot + 1;
            const int right = left + 1;
            if (left < size && first(heap[left], heap[best])) best = left;
            if (right < size && first(heap[right], heap[best])) best = right;
            if (best == slot) return;
            std::swap(heap[slot], heap[best]);
            heapSlot[heap[slot]] = slot;
            heapSlot[heap[best]] = best;
            slot = best;
        }
    }

    template <typename First>
    void removeTop(First& first) {
        --size;
        if (size == 0) return;
        heap[0] = heap[size];
        heapSlot[heap[0]] = 0;
        siftDown(0, first);
    }

    int* position;  // candidate -> its index in order
    int* heap;      // candidates not yet placed, heap-ordered
    int* heapSlot;  // candidate -> its index in heap
    int size = 0;
};

}  // namespace varno

#endif
