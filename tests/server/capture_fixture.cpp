/*
 * Records the events a capture object fires and drives the out channel that feeds it, so that
 * tests can compare the two. Invoke sorts each event into the log's lists under one mutex, and the
 * accessors return copies taken under the same mutex, so a test can read while a worker thread
 * still delivers. The player works on the channel pointer it gets from the loaded driver and keeps
 * one event link for its open, play and close calls. The test class connects its log on set-up and
 * disconnects it before the base class tears down.
 */
#include "capture_fixture.h"

#include "support/results.h"

#include <morlenk/channels.h>
#include <support/wave_images.h>

#include <platform/win32.h>

#include <cstring>

namespace server_test {
namespace {

using SharePointer = void (*)(morlenk::OutChannel**, morlenk::InChannel**);

} // namespace

HRESULT EventLog::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                         UINT*) {
    std::string event;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    {
        std::lock_guard lock(lock_);
        switch (id) {
        case 1:
            // Automation passes arguments last first: the code is in rgvarg[0] and the text before
            // it in rgvarg[1].
            texts_.push_back(test_support::Text(params->rgvarg[1].bstrVal) + "|" +
                             std::to_string(params->rgvarg[0].lVal));
            return S_OK;
        case 2:
            event = "start";
            break;
        case 3:
            event = "end";
            break;
        case 4:
            size = params->rgvarg[1].lVal;
            // The chunk's address arrives as an integer, 64 or 32 bits wide; the variant's type
            // says which member holds it.
            data = reinterpret_cast<const uint8_t*>(params->rgvarg[0].vt == VT_I8
                                                        ? LONG_PTR(params->rgvarg[0].llVal)
                                                        : LONG_PTR(params->rgvarg[0].lVal));
            event = "data";
            stream_.push_back("data " + std::to_string(size));
            data_.append(reinterpret_cast<const char*>(data), size_t(size));
            dataThreads_.push_back(std::this_thread::get_id());
            break;
        case 5:
            event = "record-end";
            break;
        default:
            return S_OK;
        }
        // Data has its entry already, with the size: a chunk of 4 bytes is logged as "data 4".
        if (event != "data")
            stream_.push_back(event);
    }
    // Runs after the lock is released, since the callback may call Stream() or Count(), which take
    // this non-recursive mutex.
    if (inside)
        inside(event, data, size);
    return S_OK;
}

std::vector<std::string> EventLog::Stream() const {
    std::lock_guard lock(lock_);
    return stream_;
}

std::vector<std::string> EventLog::Texts() const {
    std::lock_guard lock(lock_);
    return texts_;
}

std::string EventLog::Data() const {
    std::lock_guard lock(lock_);
    return data_;
}

bool EventLog::Has(const std::string& entry) const {
    return Count(entry) > 0;
}

size_t EventLog::Count(const std::string& entry) const {
    std::lock_guard lock(lock_);
    size_t count = 0;
    // A text entry always contains "|" and a stream entry never does, so one search over both
    // lists cannot mix them up.
    for (const auto* list : {&stream_, &texts_})
        for (const std::string& item : *list)
            count += item == entry;
    return count;
}

std::vector<std::thread::id> EventLog::DataThreads() const {
    std::lock_guard lock(lock_);
    return dataThreads_;
}

ChannelPlayer::ChannelPlayer() : link_(new morlenk::EventLink{"MorlenkEventOut"}) {
    HMODULE driver = LoadLibraryA("Morlenk.DLL");
    auto share = reinterpret_cast<SharePointer>(GetProcAddress(driver, "GetSharePointer"));
    EXPECT_NE(share, nullptr);
    if (share)
        share(&channel_, nullptr);
}

ChannelPlayer::~ChannelPlayer() {
    auto* link = static_cast<morlenk::EventLink*>(link_);
    if (link->event)
        CloseHandle(link->event);
    // The member is a void pointer, so the delete needs the cast type.
    delete link;
}

void ChannelPlayer::Open(uint32_t rate, uint16_t bits, uint16_t channels) {
    morlenk::OpenOutStream(*channel_, *static_cast<morlenk::EventLink*>(link_),
                           wave_images::Pcm(channels, rate, bits));
}

void ChannelPlayer::Play(const std::string& bytes) {
    morlenk::AddPlayedBuffer(*channel_, *static_cast<morlenk::EventLink*>(link_), bytes.data(),
                             uint32_t(bytes.size()));
}

void ChannelPlayer::Close() {
    morlenk::CloseOutStream(*channel_, *static_cast<morlenk::EventLink*>(link_));
}

void CaptureTest::SetUp() {
    ServerTest::SetUp();
    ASSERT_HR(Register(), S_OK);
    source_ = NewSource(log_, &cookie_);
    ASSERT_NE(source_, nullptr);
}

void CaptureTest::TearDown() {
    // Null when an assertion in SetUp failed, as TearDown still runs then.
    if (source_)
        Disconnect(source_, cookie_);
    ServerTest::TearDown();
}

IVirtualDevSource* CaptureTest::NewSource(EventLog& log, DWORD* cookie) {
    HRESULT status = S_OK;
    DWORD given = 0;
    auto* source = test_support::CreateAdvised<IVirtualDevSource>(
        CLSID_VirtualDevSource, IID_IVirtualDevSource, DIID__IVirtualDevSourceEvents, &log, &given,
        &status);
    EXPECT_HR(status, S_OK);
    if (cookie)
        *cookie = given;
    return source;
}

void CaptureTest::Disconnect(IVirtualDevSource* source, DWORD cookie) {
    test_support::Unadvise(source, DIID__IVirtualDevSourceEvents, cookie);
    // Zero means this was the last reference; a test that keeps one of its own fails here.
    EXPECT_EQ(source->Release(), 0u);
}

std::string ErrorDescription() {
    test_support::ErrorInfoText info = test_support::TakeErrorInfo();
    return info.present ? info.description + "|" + info.source : "<none>";
}

} // namespace server_test
