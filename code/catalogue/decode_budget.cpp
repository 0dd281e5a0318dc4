// A decode's account with the decoded budget: the plug-in slots that count the blocks a plug-in
// takes and gives back, the table of those blocks, and the reservation. What it holds changes
// only through memory_budget_take and memory_budget_give; it never releases a picture itself.
#include "catalogue/decode_budget.h"
#include "foundation/arena.h"

namespace {

thread_local DecodeBudget* current_budget = nullptr;

// A slot whose block was given back; the probe goes on past it.
void* const GIVEN_BACK = (void*)(uintptr_t)1;
constexpr u64 FIRST_CAPACITY = 64;

u64 slot_of(const DecodeBudget* budget, const void* block) {
    u64 key = (u64)(uintptr_t)block >> 4;
    return (key * 0x9E3779B97F4A7C15ull) & (budget->capacity - 1);
}

BudgetBlock* find(DecodeBudget* budget, const void* block) {
    if (!budget->capacity) return nullptr;
    for (u64 i = slot_of(budget, block);; i = (i + 1) & (budget->capacity - 1)) {
        BudgetBlock* slot = &budget->blocks[i];
        if (slot->block == block) return slot;
        if (!slot->block) return nullptr;
    }
}

// Puts a block into a table known to have a free slot.
void put(DecodeBudget* budget, void* block, u64 size) {
    for (u64 i = slot_of(budget, block);; i = (i + 1) & (budget->capacity - 1)) {
        BudgetBlock* slot = &budget->blocks[i];
        if (!slot->block || slot->block == GIVEN_BACK) {
            if (!slot->block) budget->used += 1;
            *slot = BudgetBlock{block, size};
            return;
        }
    }
}

// Room for one more block, kept at most half full; false when the table cannot grow.
bool make_room(DecodeBudget* budget) {
    if (2 * (budget->used + 1) <= budget->capacity) return true;
    u64 count = 0;
    for (u64 i = 0; i < budget->capacity; i++)
        count += budget->blocks[i].block && budget->blocks[i].block != GIVEN_BACK;
    u64 capacity = budget->capacity ? budget->capacity : FIRST_CAPACITY;
    while (4 * (count + 1) > capacity) capacity *= 2;
    Allocator* a = thread_allocator();
    BudgetBlock* fresh = (BudgetBlock*)a->alloc_zeroed(a->user, capacity * sizeof(BudgetBlock));
    if (!fresh) return false;
    BudgetBlock* old = budget->blocks;
    u64 old_capacity = budget->capacity;
    budget->blocks = fresh;
    budget->capacity = capacity;
    budget->used = 0;
    for (u64 i = 0; i < old_capacity; i++)
        if (old[i].block && old[i].block != GIVEN_BACK) put(budget, old[i].block, old[i].size);
    if (old) a->free(a->user, old);
    return true;
}

void remember_refusal(DecodeBudget* budget, BudgetAnswer answer) {
    if (answer == BUDGET_TOO_LARGE) budget->refused_too_large = true;
    if (answer == BUDGET_NO_ROOM) budget->refused_no_room = true;
}

// Moves the account to reserved and live bytes, taking from the budget what that adds to its
// hold; false (nothing changed, the refusal noted) when the budget refuses.
bool move_to(DecodeBudget* budget, u64 reserved, u64 live) {
    u64 held = reserved > live ? reserved : live;
    if (held > budget->held) {
        BudgetAnswer answer = memory_budget_take(budget->claim, budget->held, held - budget->held);
        if (answer != BUDGET_GIVEN) {
            remember_refusal(budget, answer);
            return false;
        }
    } else if (held < budget->held) {
        memory_budget_give(budget->held - held);
    }
    budget->reserved = reserved;
    budget->live = live;
    budget->held = held;
    return true;
}

}  // namespace

void decode_budget_begin(DecodeBudget* budget) {
    current_budget = budget;
    if (!budget) return;
    budget->refused_too_large = false;
    budget->refused_no_room = false;
}

void decode_budget_end() { current_budget = nullptr; }

u64 decode_budget_settle(DecodeBudget* budget, u64 bytes) {
    if (!budget) return 0;
    // What the pictures take may exceed what was counted of them (blocks the table never saw).
    if (bytes > budget->held) {
        decoded_taken += bytes - budget->held;
    } else {
        memory_budget_give(budget->held - bytes);
    }
    budget->reserved = budget->live = budget->held = 0;
    if (budget->capacity) memset(budget->blocks, 0, budget->capacity * sizeof(BudgetBlock));
    budget->used = 0;
    return bytes;
}

void decode_budget_free(DecodeBudget* budget) {
    if (!budget->blocks) return;
    Allocator* a = thread_allocator();
    a->free(a->user, budget->blocks);
    budget->blocks = nullptr;
    budget->capacity = budget->used = 0;
}

void* decode_budget_mem_realloc(void* block, u64 size) {
    DecodeBudget* budget = current_budget;
    if (!budget) return mem_realloc(block, size);
    BudgetBlock* known = block ? find(budget, block) : nullptr;
    u64 old = known ? known->size : 0;
    if (!known && !make_room(budget)) return nullptr;
    if (size > old && !move_to(budget, budget->reserved, budget->live + (size - old))) return nullptr;
    void* result = mem_realloc(block, size);
    if (!result) {
        if (size > old) move_to(budget, budget->reserved, budget->live - (size - old));
        return nullptr;
    }
    if (size < old) move_to(budget, budget->reserved, budget->live - (old - size));
    if (known) known->block = GIVEN_BACK;
    put(budget, result, size);
    return result;
}

void decode_budget_mem_free(void* block) {
    DecodeBudget* budget = current_budget;
    BudgetBlock* known = budget && block ? find(budget, block) : nullptr;
    if (known) {
        u64 size = known->size;
        known->block = GIVEN_BACK;
        move_to(budget, budget->reserved, budget->live - size);
    }
    mem_free(block);
}

s32 decode_budget_reserve(u64 bytes) {
    DecodeBudget* budget = current_budget;
    if (!budget) return 1;
    u64 reserved = budget->reserved + bytes < budget->reserved ? UINT64_MAX : budget->reserved + bytes;
    return move_to(budget, reserved, budget->live) ? 1 : 0;
}
