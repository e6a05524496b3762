// The task allocator and PropVariantClear, which frees through it. A block
// that is not freed shows under the address sanitizer's leak check.
#include <platform/propsys.h>

#include "support/results.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the allocator at its edges first: zero sizes, growth from null, resizing to nothing and
// freeing null. The variant tests then hang blocks made by TaskCopy on a PROPVARIANT, and
// PropVariantClear has to free them. Types it cannot free must come back unchanged with an error.
TEST(TaskMemory, AllocReallocAndFree) {
    void* empty = CoTaskMemAlloc(0);
    void* other = CoTaskMemAlloc(0);
    EXPECT_NE(empty, nullptr) << "a zero-length block is still a block";
    EXPECT_NE(empty, other);
    CoTaskMemFree(empty);
    CoTaskMemFree(other);

    auto* block = static_cast<char*>(CoTaskMemRealloc(nullptr, 16));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "sixteen bytes...", 16);
    // Growing from 16 bytes to 1 MiB may move the block, so the old pointer must not be used after
    // this call.
    block = static_cast<char*>(CoTaskMemRealloc(block, 1 << 20));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "sixteen bytes...", 16), 0) << "growing keeps the contents";
    EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr) << "size zero frees the block";
    CoTaskMemFree(nullptr);
}

// The count is in elements, not bytes, and has to include the terminator of a text: u"Speakers"
// needs 9, which makes 18 bytes. The caller owns the block.
template <class T> T* TaskCopy(const T* data, size_t count) {
    auto* copy = static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
    std::memcpy(copy, data, count * sizeof(T));
    return copy;
}

TEST(PropVariant, ClearFreesWhatTheValueHoldsAndEmptiesIt) {
    struct Case {
        const char* label;
        VARTYPE vt;
        // Sets the value only; the loop has already set the type.
        void (*fill)(PROPVARIANT*);
    };
    const Case cases[] = {
        {"wide text", VT_LPWSTR, [](PROPVARIANT* v) { v->pwszVal = TaskCopy(u"Speakers", 9); }},
        {"narrow text", VT_LPSTR, [](PROPVARIANT* v) { v->pszVal = TaskCopy("Speakers", 9); }},
        {"blob", VT_BLOB,
         [](PROPVARIANT* v) {
             v->blob.cbSize = 4;
             v->blob.pBlobData = TaskCopy(reinterpret_cast<const BYTE*>("abcd"), 4);
         }},
        {"class id", VT_CLSID, [](PROPVARIANT* v) { v->puuid = TaskCopy(&IID_IUnknown, 1); }},
        {"null text", VT_LPWSTR, [](PROPVARIANT* v) { v->pwszVal = nullptr; }},
        {"number", VT_I4, [](PROPVARIANT* v) { v->lVal = -5; }},
        {"unsigned number", VT_UI4, [](PROPVARIANT* v) { v->ulVal = 5; }},
        {"empty", VT_EMPTY, [](PROPVARIANT*) {}},
    };
    const PROPVARIANT zero{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PROPVARIANT value;
        PropVariantInit(&value);
        value.vt = c.vt;
        // Makes a reserved field non-zero, so the comparison with zero fails if only the type and
        // the value are reset.
        value.wReserved1 = 1;
        c.fill(&value);
        EXPECT_HR(PropVariantClear(&value), S_OK);
        EXPECT_EQ(std::memcmp(&value, &zero, sizeof value), 0) << "all of it zero";
    }
}

TEST(PropVariant, ClearRefusesTypesItCannotFree) {
    for (VARTYPE vt :
         {VARTYPE(VT_BSTR), VARTYPE(VT_UNKNOWN), VARTYPE(VT_VECTOR | VT_I4), VARTYPE(0x0FFF)}) {
        SCOPED_TRACE(vt);
        PROPVARIANT value;
        PropVariantInit(&value);
        value.vt = vt;
        // The number shares its storage with the pointer members, so for VT_BSTR or VT_UNKNOWN an
        // attempt to free it would use 42 as an address.
        value.lVal = 42;
        EXPECT_HR(PropVariantClear(&value), STG_E_INVALIDPARAMETER);
        EXPECT_EQ(value.vt, vt) << "left as it was";
        EXPECT_EQ(value.lVal, 42);
    }
    EXPECT_HR(PropVariantClear(nullptr), E_INVALIDARG);
}

} // namespace
