// What both hosts of the automation objects share: COM strings as UTF-8 and
// back, the error information of the last failure, and the real sound cards
// that the two streaming objects list the same way.
#pragma once

#include <platform/win32.h>

#include <string>
#include <vector>

// A COM string as UTF-8 (empty for null).
std::string Utf8(const OLECHAR* text);

// UTF-8 as a COM string's characters.
std::u16string Wide(const std::string& text);

// The description the object left for its last failure, "" if none.
std::string ErrorText();

// The names of an object's real cards by index (PhyDevCount, PhyDevGetName);
// on failure the status, with *failedIndex the card that could not be named
// (-1 for the count).
template <class StreamObject>
HRESULT CardNames(StreamObject* object, std::vector<std::string>* names, long* failedIndex) {
    LONG count = 0;
    *failedIndex = -1;
    HRESULT hr = object->get_PhyDevCount(&count);
    for (LONG index = 0; SUCCEEDED(hr) && index < count; ++index) {
        BSTR name = nullptr;
        hr = object->PhyDevGetName(index, &name);
        if (FAILED(hr))
            *failedIndex = index;
        else
            names->push_back(Utf8(name));
        SysFreeString(name);
    }
    return hr;
}

// Connects sink to the object's events (its connection point for the event
// interface); undone by Unadvise.
HRESULT AdviseEvents(IUnknown* object, REFIID events, IDispatch* sink, IConnectionPoint** point,
                     DWORD* cookie);
void Unadvise(IConnectionPoint** point, DWORD cookie);
