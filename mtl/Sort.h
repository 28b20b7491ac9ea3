/*
 * In-place sorting: Hoare's quicksort (Hoare CJ'62) with the middle element as pivot, finishing
 * ranges of at most 15 elements by selection sort.
 *
 * The sort is not stable, and the order it gives to equal keys is part of the program's visible
 * behaviour (the order of learnt clauses of equal activity at reduction, the order of options in
 * the help text), so the procedure is fixed exactly: selection sort keeps the first minimum it
 * finds; the partition scans with strict comparisons from both ends against a copy of the middle
 * element and swaps until the scans cross.  Strict comparisons make both scans stop on elements
 * equal to the pivot, so arrays of equal keys split in the middle instead of degrading.
 *
 * Sorting clause literals by their code puts duplicates and complementary pairs (x, ~x differ
 * only in bit 0) next to each other, which is how clause normalisation finds them in one pass.
 */
#ifndef Kelmora_Sort_h
#define Kelmora_Sort_h

#include "mtl/Vec.h"

namespace Kelmora {

template<class T>
struct LessThan_default {
    bool operator()(T x, T y) const { return x < y; }
};

template<class T, class LessThan>
void selectionSort(T* array, int size, LessThan lt) {
    for (int i = 0; i < size - 1; i++) {
        int best_i = i;
        for (int j = i + 1; j < size; j++)
            if (lt(array[j], array[best_i])) best_i = j;
        T tmp = array[i];
        array[i] = array[best_i];
        array[best_i] = tmp;
    }
}

template<class T, class LessThan>
void sort(T* array, int size, LessThan lt) {
    if (size <= 15) {
        selectionSort(array, size, lt);
        return;
    }
    T pivot = array[size / 2];
    int i = -1;
    int j = size;
    for (;;) {
        do i++;
        while (lt(array[i], pivot));
        do j--;
        while (lt(pivot, array[j]));
        if (i >= j) break;
        T tmp = array[i];
        array[i] = array[j];
        array[j] = tmp;
    }
    sort(array, i, lt);
    sort(&array[i], size - i, lt);
}

template<class T, class LessThan>
void sort(vec<T>& v, LessThan lt) {
    sort((T*)v, v.size(), lt);
}

template<class T>
void sort(vec<T>& v) {
    sort(v, LessThan_default<T>());
}

} // namespace Kelmora

#endif
