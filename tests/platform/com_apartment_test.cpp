// Apartments: entering, counting and leaving them, per thread, and the
// multithreaded apartment that serves threads which never entered one.
#include <platform/mmdeviceapi.h>

#include "support/results.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Whether the calling thread may make objects: S_OK or CO_E_NOTINITIALIZED.
HRESULT TryCreate() {
    IUnknown* object = nullptr;
    HRESULT result = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IUnknown, reinterpret_cast<void**>(&object));
    // The reference is dropped at once, so no object outlives the apartment it was made in and
    // only the result code is left to compare.
    if (object)
        object->Release();
    return result;
}

// Each case runs on a thread of its own, which starts in no apartment.
template <class Body> void OnNewThread(Body body) {
    // Joining at once keeps the cases in sequence and lets a body capture the caller's locals by
    // reference, since they outlive the thread.
    std::thread(body).join();
}

// Sta and Enter both enter a single-threaded apartment, through CoInitializeEx and CoInitialize;
// mixing them shows that they share one count.
enum class Op { Sta, Mta, Enter, Leave };

struct Step {
    Op op;
    HRESULT result;  // of the call (CoUninitialize has none: S_OK)
    HRESULT creates; // TryCreate() afterwards
};

struct Sequence {
    const char* label;
    std::vector<Step> steps;
};

HRESULT Perform(Op op) {
    switch (op) {
    case Op::Sta:
        return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    case Op::Mta:
        return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    case Op::Enter:
        return CoInitialize(nullptr);
    case Op::Leave:
        CoUninitialize();
        return S_OK;
    }
    // Reached only by a value outside the enumeration, as each enumerator returns from the switch.
    return E_UNEXPECTED;
}

TEST(Apartments, EachThreadCountsItsEntriesOfOneModel) {
    constexpr HRESULT kIn = S_OK, kOut = CO_E_NOTINITIALIZED;
    // In the first sequence two entries succeed (S_OK, then S_FALSE) and the entry with the other
    // model is refused without being counted. Two leaves therefore end the apartment, and a third
    // changes nothing.
    const Sequence sequences[] = {
        {"single-threaded twice, then the other model",
         {{Op::Sta, S_OK, kIn},
          {Op::Enter, S_FALSE, kIn},
          {Op::Mta, RPC_E_CHANGED_MODE, kIn},
          {Op::Leave, S_OK, kIn},
          {Op::Leave, S_OK, kOut},
          {Op::Leave, S_OK, kOut}}},
        {"multithreaded twice, then the other model",
         {{Op::Mta, S_OK, kIn},
          {Op::Mta, S_FALSE, kIn},
          {Op::Enter, RPC_E_CHANGED_MODE, kIn},
          {Op::Leave, S_OK, kIn},
          {Op::Leave, S_OK, kOut}}},
        {"another model after leaving",
         {{Op::Enter, S_OK, kIn},
          {Op::Leave, S_OK, kOut},
          {Op::Mta, S_OK, kIn},
          {Op::Leave, S_OK, kOut}}},
        {"leaving without entering",
         {{Op::Leave, S_OK, kOut}, {Op::Sta, S_OK, kIn}, {Op::Leave, S_OK, kOut}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.label);
        OnNewThread([&] {
            // This holds only while no thread of the process is in the multithreaded apartment,
            // because that one would serve this thread too.
            EXPECT_EQ(TryCreate(), kOut);
            for (size_t i = 0; i < sequence.steps.size(); ++i) {
                SCOPED_TRACE("step " + std::to_string(i));
                EXPECT_HR(Perform(sequence.steps[i].op), sequence.steps[i].result);
                EXPECT_EQ(TryCreate(), sequence.steps[i].creates);
            }
        });
    }
}

TEST(Apartments, RefusesReservedArgumentAndUnknownFlags) {
    OnNewThread([] {
        // Only the address matters: the reserved argument has to be null.
        int reserved = 0;
        EXPECT_HR(CoInitialize(&reserved), E_INVALIDARG);
        EXPECT_HR(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
        EXPECT_HR(TryCreate(), CO_E_NOTINITIALIZED) << "a refused call enters nothing";
        // The extra flag is a known one, so it is accepted beside the model and the entry needs
        // its matching leave.
        EXPECT_HR(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_OK);
        CoUninitialize();
    });
}

// A thread that waits, inside the multithreaded apartment, until told to
// leave it (or to end without leaving).
class MultithreadedMember {
public:
    // Returns only once the thread is inside the apartment, so a test can rely on it straight
    // away. The flag to leave is captured by value because the thread outlives this call.
    explicit MultithreadedMember(bool leaves) {
        thread_ = std::thread([this, leaves] {
            EXPECT_HR(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
            std::unique_lock lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            // The predicate covers spurious wake-ups and an End() that came first. The wait
            // releases the mutex, which is what lets the constructor and End() take it.
            changed_.wait(lock, [this] { return done_; });
            if (leaves)
                CoUninitialize();
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    // Has to be called exactly once before the object goes away: destroying a std::thread that is
    // still joinable terminates the program, and a second join throws. The lock is released before
    // the join, since the thread needs it to wake up.
    void End() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool done_ = false;
    std::thread thread_;
};

TEST(Apartments, MultithreadedApartmentServesThreadsThatNeverEntered) {
    for (bool leaves : {true, false}) {
        SCOPED_TRACE(leaves ? "member leaves" : "member ends without leaving");
        MultithreadedMember member(leaves);
        // This thread never calls CoInitializeEx; creation succeeds only because the member is
        // waiting inside its apartment.
        OnNewThread([] { EXPECT_HR(TryCreate(), S_OK); });
        OnNewThread([] {
            // A thread it serves may still enter an apartment of its own.
            EXPECT_HR(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            CoUninitialize();
        });
        member.End();
        // End() has joined the thread, so the apartment must be gone in both rounds, including the
        // one where the member never called CoUninitialize.
        OnNewThread([] { EXPECT_HR(TryCreate(), CO_E_NOTINITIALIZED); });
    }

    // A single-threaded apartment serves its own thread only.
    OnNewThread([] {
        ASSERT_HR(CoInitialize(nullptr), S_OK);
        // The outer thread stays in its apartment until the inner one has been joined, so the
        // refusal cannot come from an apartment that was already left.
        OnNewThread([] { EXPECT_HR(TryCreate(), CO_E_NOTINITIALIZED); });
        CoUninitialize();
    });
}

} // namespace
