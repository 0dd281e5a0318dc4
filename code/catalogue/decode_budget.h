// The account of one decode with the decoded half of the memory budget: the host's allocation
// slots of the plug-in table, which count every block the decode's plug-in takes while it runs
// on this thread, the reservation a plug-in asks for before it allocates, and why the budget
// refused. Never calls a plug-in; a thread without an account allocates as any code does.
#pragma once
#include "catalogue/memory_budget.h"

// A block the decode took and not yet gave back, with the size it was asked for.
struct BudgetBlock {
    void* block;
    u64 size;
};

// One decode's account; its owner's thread alone touches it. Zero it, then set claim.
struct DecodeBudget {
    BudgetClaim claim;
    // The plug-in call under way.
    u64 reserved;  // what mem_reserve set aside
    u64 live;      // the sizes of the blocks in the table
    u64 held;      // what it holds of decoded_taken: the larger of reserved and live
    bool refused_too_large;  // the budget refused it as larger than the budget by itself
    bool refused_no_room;    // ... or as a decode ahead that the pictures kept leave no room for
    // The blocks taken during the call, by address: open addressing from the thread's
    // Allocator (capacity a power of two, or 0), with a mark for a slot given back.
    BudgetBlock* blocks;
    u64 capacity, used;  // used counts the slots in use and the given-back marks
};

// The plug-in call that follows on this thread is counted in budget (null: in nothing). The
// account must hold nothing (a new one, or one settled); its refusals are forgotten.
void decode_budget_begin(DecodeBudget* budget);
// The plug-in call returned: the thread allocates outside any account again.
void decode_budget_end();
// After the call: the account's hold on decoded_taken becomes bytes (what the pictures the
// plug-in handed over take), taking or giving back the difference; the caller now holds those
// bytes (memory_budget_give, or the commit) and the account holds nothing. Returns bytes.
u64 decode_budget_settle(DecodeBudget* budget, u64 bytes);
// Whether the budget refused something during the last call.
inline bool decode_budget_refused(const DecodeBudget* budget) {
    return budget && (budget->refused_too_large || budget->refused_no_room);
}
// Releases the account's table; it must hold nothing.
void decode_budget_free(DecodeBudget* budget);

// The slots of the host table (plugin_api.h) that count in the thread's account: mem_realloc,
// mem_free and mem_reserve. Without an account they are the thread Allocator's and reserve
// always answers 1.
void* decode_budget_mem_realloc(void* block, u64 size);
void decode_budget_mem_free(void* block);
s32 decode_budget_reserve(u64 bytes);
