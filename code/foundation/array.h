// Growable arrays of fixed-size elements in one block from the thread allocator, doubled
// when full. The element size is passed to every call, never stored. No lock.
#pragma once
#include "base.h"

struct Array {
    s64 len;
    void* data;
    s64 cap;  // never 0
};

// An empty Array whose block holds cap (>= 1) elements; data is null when that block cannot be had.
Array array_create(s64 element_size, s64 cap);
void* array_push(Array* array, s64 element_size, const void* source);
void* array_insert(Array* array, s64 element_size, s64 index, const void* source);
template <typename T> inline T* array_at(const Array& array, s64 i) { return (T*)array.data + i; }
