// What the hosts of the two streaming objects share: the object made through
// COM by its ProgID, this host as the sink of its events, failures in words,
// the stream's format as the object shows it, and the real sound cards it
// lists. A host knows the object only through its interfaces, as any host
// does.
#pragma once

#include <vcapture/host_strings.h>

#include <platform/root.h>
#include <platform/win32.h>
#include <tolvane/tolvane.h>
#include <tools/devices.h>
#include <tools/event_sink.h>
#include <tools/hresult_text.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Who the object is: its ProgID, its interface and event interface, and what
// its cards can do ("play", "record").
struct HostedObject {
    const char16_t* progId;
    const char* name; // in messages
    IID iid;
    IID events;
    const char* can;
};

template <class Object> class ObjectHost : public tools::EventSink {
public:
    ObjectHost(const ObjectHost&) = delete;
    ObjectHost& operator=(const ObjectHost&) = delete;

    // Makes the object and connects to its events; false with error() set.
    bool Create() {
        CLSID clsid{};
        if (FAILED(CLSIDFromProgID(identity_.progId, &clsid))) {
            if (tools::RegistryReadable(&error_)) // else a damaged registry, said so
                error_ = "the automation server is not registered (no class \"" +
                         Utf8(identity_.progId) +
                         "\"; register it with: regserver Tolvane.dll, in the platform root " +
                         platform::TheRoot().path + ")";
            return false;
        }
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, identity_.iid,
                                      reinterpret_cast<void**>(&object_));
        if (FAILED(hr))
            return Failed(hr, std::string("cannot create ") + identity_.name);
        hr = tools::Advise(object_, identity_.events, this, &cookie_);
        if (FAILED(hr))
            return Failed(hr, std::string("cannot connect to the events of ") + identity_.name);
        return true;
    }

    // Disconnects; the object stays, to connect again.
    void Disconnect() {
        if (object_)
            object_->put_Connected(VARIANT_FALSE);
    }

    // The real cards by index (PhyDevCount, PhyDevGetName).
    bool ListCards(std::vector<std::string>* names) {
        LONG count = 0;
        HRESULT hr = object_->get_PhyDevCount(&count);
        if (FAILED(hr))
            return Failed(hr, "cannot list the sound cards");
        for (LONG index = 0; index < count; ++index) {
            BSTR name = nullptr;
            hr = object_->PhyDevGetName(index, &name);
            if (FAILED(hr))
                return Failed(hr, "cannot name sound card " + std::to_string(index));
            names->push_back(Utf8(name));
            SysFreeString(name);
        }
        return true;
    }

    // Puts card `index` of ListCards behind the virtual device (PhyDevMapSet).
    bool ChooseCard(long index) {
        std::vector<std::string> names;
        if (!ListCards(&names))
            return false;
        if (index < 0 || size_t(index) >= names.size()) {
            error_ = "there is no sound card " + std::to_string(index) + " that can " +
                     identity_.can + " (" + std::to_string(names.size()) + " listed; see --list-" +
                     (std::string(identity_.can) == "play" ? "" : "record-") + "cards)";
            return false;
        }
        HRESULT hr = object_->PhyDevMapSet(LONG(index));
        if (FAILED(hr))
            return Failed(hr, "cannot choose sound card " + std::to_string(index));
        return true;
    }

    const std::string& error() const { return error_; }

    // The events both objects raise; they run on the thread the stream mode
    // chooses.
    std::function<void(uint32_t rate, uint16_t bits, uint16_t channels)> started;
    std::function<void()> ended;
    std::function<void(const std::string& text, long code)> debug;

    // The events, as the object raises them through IDispatch; arguments come
    // last first.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        switch (id) {
        case 1: // OnDebug
            if (debug && params->cArgs == 2)
                debug(Utf8(params->rgvarg[1].bstrVal), long(params->rgvarg[0].lVal));
            break;
        case 2: // OnStreamStart
            if (started) {
                uint32_t rate = 0;
                uint16_t bits = 0, channels = 0;
                ReadFormat(&rate, &bits, &channels);
                started(rate, bits, channels);
            }
            break;
        case 3: // OnStreamEnd
            if (ended)
                ended();
            break;
        default:
            OnEvent(id, *params);
            break;
        }
        return S_OK;
    }

protected:
    explicit ObjectHost(const HostedObject& identity)
        : EventSink(&identity_.events), identity_(identity) {}
    ~ObjectHost() = default;

    // The object's own events (DISPID 4 and on).
    virtual void OnEvent(DISPID id, const DISPPARAMS& params) = 0;

    // An address argument of an event: pointer-sized.
    static LONG_PTR Address(const VARIANT& value) {
        return value.vt == VT_I8 ? LONG_PTR(value.llVal) : LONG_PTR(value.lVal);
    }

    // Sets the stream mode and connects to the driver; false with error(),
    // hinted when the driver library cannot be found.
    bool ConnectObject(STREAM_MODE mode, const char* notLoaded) {
        HRESULT hr = object_->put_StreamMode(mode);
        if (SUCCEEDED(hr))
            hr = object_->put_Connected(VARIANT_TRUE);
        if (FAILED(hr)) {
            std::string description = ErrorText();
            if (description == notLoaded)
                description += " (is Morlenk.DLL in the system directory and the server "
                               "registered?)";
            error_ =
                "cannot connect: " + (description.empty() ? tools::HresultText(hr) : description);
            return false;
        }
        return true;
    }

    // Disconnects, leaves the events and lets go of the object.
    void ReleaseObject() {
        if (!object_)
            return;
        object_->put_Connected(VARIANT_FALSE);
        if (cookie_) {
            tools::Unadvise(object_, identity_.events, cookie_);
            cookie_ = 0;
        }
        object_->Release();
        object_ = nullptr;
    }

    bool Failed(HRESULT status, const std::string& what) {
        std::string description = ErrorText();
        error_ = what + ": " + (description.empty() ? tools::HresultText(status) : description);
        return false;
    }

    // The stream's format as the object's WaveFormat shows it.
    void ReadFormat(uint32_t* rate, uint16_t* bits, uint16_t* channels) {
        IWAVEFORMATEX* format = nullptr;
        LONG values[3] = {};
        if (SUCCEEDED(object_->get_WaveFormat(&format)) && format) {
            format->get_SamplesPerSec(&values[0]);
            format->get_BitsPerSample(&values[1]);
            format->get_Channels(&values[2]);
            format->Release();
        }
        *rate = uint32_t(values[0]);
        *bits = uint16_t(values[1]);
        *channels = uint16_t(values[2]);
    }

    Object* object_ = nullptr;
    std::string error_;

private:
    const HostedObject identity_;
    DWORD cookie_ = 0;
};
