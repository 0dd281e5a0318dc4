// COM on the threads that decode: a decode on a thread of its own works and leaves that thread's
// COM as it found it (uninitialised again afterwards), and on a thread the host already made
// single-threaded it decodes too and leaves that apartment standing.
#include <windows.h>
#include <objbase.h>

#include <thread>

#include "wic_test.h"

namespace {

struct ThreadOutcome {
    int32_t code = -2;
    std::string problem;
    HRESULT after = E_FAIL;  // CoInitializeEx of the same kind, once the decode has returned
};

// One decode of baseline.jpg on a new thread; the thread first enters a single-threaded apartment
// when single_threaded is set. The scratch arena is the thread's own, as the host gives each
// decoding thread.
ThreadOutcome decode_on_a_thread(bool single_threaded) {
    Bytes file = fixture("baseline.jpg");
    ThreadOutcome outcome;
    std::thread thread([&] {
        HRESULT before = single_threaded ? CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) : S_FALSE;
        if (!host_scratch_init(64ull << 20)) return;
        host_counters_reset();
        DecodeResult result = host_decode(wic_plugin()->load_image, "jpg", file);
        outcome.code = result.code;
        outcome.problem = result.problem;
        outcome.after = CoInitializeEx(nullptr, single_threaded ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
        if (SUCCEEDED(outcome.after)) CoUninitialize();
        if (single_threaded && SUCCEEDED(before)) CoUninitialize();
    });
    thread.join();
    return outcome;
}

TEST(WicThreads, ADecodeOnItsOwnThreadReleasesCom) {
    ASSERT_NE(wic_plugin(), nullptr);
    ThreadOutcome outcome = decode_on_a_thread(false);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.problem, "");
    EXPECT_EQ(outcome.after, S_OK) << "COM was still initialised on the thread after the decode";
}

TEST(WicThreads, ASingleThreadedApartmentServesAndStays) {
    ASSERT_NE(wic_plugin(), nullptr);
    ThreadOutcome outcome = decode_on_a_thread(true);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.problem, "");
    EXPECT_EQ(outcome.after, S_FALSE) << "the thread's apartment was released by the decode";
}

}  // namespace
