/*
 * Serves a Library description through ITypeLib and ITypeInfo, building each answer from the plain
 * structs when it is asked for. A TypeLibObject owns the description and one TypeInfoObject per
 * type; an info is just a pointer back and an index, so a single count keeps the whole group
 * alive. The description links types by name: Resolve turns a name into an HREFTYPE, and
 * GetRefTypeInfo turns that into an ITypeInfo, going to a shared library for IUnknown and
 * IDispatch. Attribute, function and variable descriptors are heap blocks that must come back
 * through the matching Release method.
 */
#include "com/type_library_objects.h"

#include "com/object.h"
#include "com/text.h"

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace platform::com {
namespace {

using typelib::Function;
using typelib::Library;
using typelib::Param;
using typelib::Type;
using typelib::TypeRef;

// A reference below this value is an index into the library's own types. From here up it means the
// Standard() library, with the lowest bit as the index there, so 0x40000001 is its type 1,
// IDispatch.
constexpr HREFTYPE kStandardRef = 0x40000000; // | 0 IUnknown, | 1 IDispatch
// Constants are numbered by their position in the type: the third one gets 0x40000002. FindName,
// GetVarDesc, GetNames and GetDocumentation rely on the same rule and must change together. The
// value equals kStandardRef without conflict, since one numbers members and the other types.
constexpr MEMBERID kFirstConstant = 0x40000000;
// Bytes per function-table slot: 8 in a 64-bit build, 4 in a 32-bit one.
constexpr SHORT kSlot = SHORT(sizeof(void*));

class TypeLibObject;

// library_ is a plain pointer with no reference behind it, because the library owns this object
// through infos_. A counted pointer would form a cycle, and neither side would ever be freed.
class TypeInfoObject final : public ITypeInfo {
public:
    TypeInfoObject(TypeLibObject* library, UINT index) : library_(library), index_(index) {}

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override;
    HRESULT GetTypeComp(ITypeComp** ppTComp) override {
        if (ppTComp)
            *ppTComp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
    HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
    HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
    HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
    HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
    // Calls of arbitrary function-table slots cannot be made portably; the
    // objects' IDispatch uses DispInvokeThunks instead.
    HRESULT Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, PVOID* ppv) override {
        if (ppv)
            *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) override;
    HRESULT GetMops(MEMBERID, BSTR* pBstrMops) override {
        if (!pBstrMops)
            return E_INVALIDARG;
        *pBstrMops = nullptr;
        return S_OK;
    }
    HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
    void ReleaseTypeAttr(TYPEATTR* pTypeAttr) override { delete pTypeAttr; }
    void ReleaseFuncDesc(FUNCDESC* pFuncDesc) override;
    void ReleaseVarDesc(VARDESC* pVarDesc) override;

private:
    const Type& type() const;
    int Slots() const;

    TypeLibObject* library_;
    UINT index_;
};

// infos_ runs parallel to library_.types, with the same index in both. No method changes either
// one after construction, so references into the description stay valid while a reference to the
// library is held.
class TypeLibObject final : public ITypeLib {
public:
    explicit TypeLibObject(Library library, bool standard = false)
        : library_(std::move(library)), standard_(standard) {
        for (UINT i = 0; i < library_.types.size(); ++i)
            infos_.push_back(std::make_unique<TypeInfoObject>(this, i));
        // Counted last: if building infos_ throws, the destructor does not run for the unfinished
        // object, and the count has not been touched yet.
        if (!standard_)
            detail::CountObject(1);
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_ITypeLib)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<ITypeLib*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
    // fetch_sub returns the value before the subtraction, so just the caller that takes the count
    // from 1 to 0 sees 0 and deletes. The type infos go with the library, so an ITypeInfo pointer
    // is dead after the last release as well.
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0 && !standard_)
            delete this;
        return left;
    }

    UINT GetTypeInfoCount() override { return UINT(infos_.size()); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override {
        if (!ppTInfo)
            return E_INVALIDARG;
        *ppTInfo = nullptr;
        if (index >= infos_.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *ppTInfo = infos_[index].get();
        // The info has no count of its own, so the reference the caller receives is taken on the
        // library.
        AddRef();
        return S_OK;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) override {
        if (!pTKind)
            return E_INVALIDARG;
        if (index >= infos_.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *pTKind = library_.types[index].kind;
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override {
        if (!ppTinfo)
            return E_INVALIDARG;
        *ppTinfo = nullptr;
        for (UINT i = 0; i < library_.types.size(); ++i)
            if (IsEqualGUID(library_.types[i].guid, guid))
                return GetTypeInfo(i, ppTinfo);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // The block belongs to the caller until ReleaseTLibAttr deletes it. The nothrow form turns a
    // failed allocation into E_OUTOFMEMORY, where a plain new would throw out of a COM method.
    HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) override {
        if (!ppTLibAttr)
            return E_INVALIDARG;
        *ppTLibAttr = new (std::nothrow) TLIBATTR{library_.guid,  library_.lcid,  library_.syskind,
                                                  library_.major, library_.minor, library_.flags};
        return *ppTLibAttr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetTypeComp(ITypeComp** ppTComp) override {
        if (ppTComp)
            *ppTComp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override {
        // Index -1 stands for the library itself. The size is cast to INT because in an unsigned
        // comparison -1 would become a huge number and be refused.
        if (index < -1 || index >= INT(library_.types.size()))
            return TYPE_E_ELEMENTNOTFOUND;
        if (index >= 0)
            return infos_[size_t(index)]->GetDocumentation(MEMBERID_NIL, pBstrName, pBstrDocString,
                                                           pdwHelpContext, pBstrHelpFile);
        return Document(library_.name, library_.help, pBstrName, pBstrDocString, pdwHelpContext,
                        pBstrHelpFile);
    }
    HRESULT IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) override {
        if (!szNameBuf || !pfName)
            return E_INVALIDARG;
        ITypeInfo* info = nullptr;
        MEMBERID memid = 0;
        // The count goes in as the room available, here one entry, and comes back as the number of
        // hits. A hit brings a reference with it, which is released below because just the yes or
        // no matters.
        USHORT found = 1;
        FindName(szNameBuf, 0, &info, &memid, &found);
        if (found && info)
            info->Release();
        *pfName = found ? TRUE : FALSE;
        return S_OK;
    }
    // On entry *pcFound is the room in both arrays, on return the number filled. A type yields at
    // most one hit, trying its own name first, then its functions, then its constants, without
    // regard to case. If "red" matches the second constant of a type, the hit is that type with
    // member id 0x40000001; a match on the type's name gives MEMBERID_NIL. The caller must release
    // each ITypeInfo returned.
    HRESULT FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                     USHORT* pcFound) override {
        if (!szNameBuf || !ppTInfo || !rgMemId || !pcFound)
            return E_INVALIDARG;
        std::u16string_view name = View(szNameBuf);
        USHORT wanted = *pcFound, found = 0;
        for (UINT i = 0; i < library_.types.size() && found < wanted; ++i) {
            const Type& type = library_.types[i];
            MEMBERID memid = MEMBERID_NIL;
            bool match = EqualNoCase(type.name, name);
            for (const Function& function : type.functions)
                if (!match && EqualNoCase(function.name, name)) {
                    match = true;
                    memid = function.memid;
                }
            for (size_t c = 0; c < type.constants.size(); ++c)
                if (!match && EqualNoCase(type.constants[c].name, name)) {
                    match = true;
                    memid = kFirstConstant + MEMBERID(c);
                }
            if (match) {
                GetTypeInfo(i, &ppTInfo[found]);
                rgMemId[found++] = memid;
            }
        }
        *pcFound = found;
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { delete pTLibAttr; }

    // Shared by the library, its types and their members. A null out pointer means the caller does
    // not want that part. Absent help is passed as a null BSTR, which by COM convention reads as
    // an empty string.
    static HRESULT Document(std::u16string_view name, std::u16string_view help, BSTR* pName,
                            BSTR* pDoc, DWORD* pContext, BSTR* pFile) {
        if (pName && !(*pName = NewBstr(name)))
            return E_OUTOFMEMORY;
        if (pDoc)
            *pDoc = help.empty() ? nullptr : NewBstr(help);
        if (pContext)
            *pContext = 0;
        if (pFile)
            *pFile = nullptr;
        return S_OK;
    }

    const Library& library() const { return library_; }
    TypeInfoObject* Info(UINT index) { return infos_[index].get(); }

    // Where a type is found from this library: its own types by index, the
    // standard interfaces by kStandardRef.
    bool Resolve(const std::u16string& name, HREFTYPE* ref) const {
        // Own types are tried first, so a library that describes an IUnknown of its own gets that
        // index and not the standard reference. The comparison is exact, unlike the one in
        // FindName that ignores case.
        for (UINT i = 0; i < library_.types.size(); ++i)
            if (library_.types[i].name == name) {
                *ref = i;
                return true;
            }
        if (name == u"IUnknown" || name == u"IDispatch") {
            *ref = kStandardRef | (name == u"IDispatch" ? 1 : 0);
            return true;
        }
        return false;
    }

    // The library of IUnknown and IDispatch that interfaces name as base.
    static TypeLibObject* Standard() {
        // Built on first use; the language guarantees that one thread runs the initializer while
        // others wait. The object is neither counted nor deleted, so pointers to it hold until the
        // process ends.
        static TypeLibObject* standard = [] {
            Library library;
            library.name = u"stdole";
            Type unknown;
            unknown.guid = IID_IUnknown;
            unknown.name = u"IUnknown";
            Type dispatch;
            dispatch.guid = IID_IDispatch;
            dispatch.name = u"IDispatch";
            dispatch.base = u"IUnknown";
            // The order matters: GetRefTypeInfo uses the lowest bit of a standard reference as the
            // index into this list, so IUnknown must be 0 and IDispatch 1.
            library.types = {unknown, dispatch};
            return new TypeLibObject(std::move(library), true);
        }();
        return standard;
    }

    bool standard() const { return standard_; }

private:
    // Private, so that objects end through Release. The standard library does not come here, which
    // keeps this -1 paired with the constructor's 1.
    ~TypeLibObject() { detail::CountObject(-1); }

    std::atomic<ULONG> refs_{1};
    Library library_;
    bool standard_;
    std::vector<std::unique_ptr<TypeInfoObject>> infos_;
};

// FUNCDESC and VARDESC come with the storage they point into; the
// description is the first member, so the block is found again from it.
struct FuncExtra {
    std::vector<ELEMDESC> params;
    // Other structures hold pointers to these elements. A deque keeps its elements in place when
    // it grows at the end, while a vector could move them and leave those pointers dangling.
    std::deque<TYPEDESC> nodes;
    std::deque<PARAMDESCEX> defaults;
};
struct FuncBlock {
    FUNCDESC desc;
    FuncExtra* extra;
};
struct VarBlock {
    VARDESC desc;
    VARIANT value;
};

HRESULT TypeInfoObject::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_ITypeInfo)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<ITypeInfo*>(this);
    return S_OK;
}

ULONG TypeInfoObject::AddRef() {
    return library_->AddRef();
}

ULONG TypeInfoObject::Release() {
    return library_->Release();
}

const Type& TypeInfoObject::type() const {
    return library_->library().types[index_];
}

// Slots of the function table up to and including this interface's own.
int TypeInfoObject::Slots() const {
    const Type& me = type();
    int base = 0;
    // IUnknown has 3 methods and IDispatch adds 4, hence 3 and 7. A dispatch interface is called
    // through IDispatch::Invoke, so its own functions take no slots and it stays at 7. An
    // interface with 2 functions on IUnknown has 5, and one with 4 more functions on top of that
    // has 9.
    if (me.kind == TKIND_DISPATCH || me.base == u"IDispatch")
        base = 7;
    else if (me.base == u"IUnknown")
        base = 3;
    else {
        HREFTYPE ref = 0;
        // Info takes an index into infos_, so a reference into the standard library must not reach
        // it; that is what the comparison with kStandardRef keeps out.
        if (library_->Resolve(me.base, &ref) && ref < kStandardRef && ref != index_)
            base = library_->Info(ref)->Slots();
    }
    return base + (me.kind == TKIND_DISPATCH ? 0 : int(me.functions.size()));
}

HRESULT TypeInfoObject::GetTypeAttr(TYPEATTR** ppTypeAttr) {
    if (!ppTypeAttr)
        return E_INVALIDARG;
    const Type& me = type();
    const Library& library = library_->library();
    // The braces zero the whole structure, so the fields not set below read as 0 or null.
    auto* attr = new (std::nothrow) TYPEATTR{};
    if (!attr)
        return E_OUTOFMEMORY;
    attr->guid = me.guid;
    attr->lcid = library.lcid;
    attr->memidConstructor = MEMBERID_NIL;
    attr->memidDestructor = MEMBERID_NIL;
    attr->typekind = me.kind;
    attr->cFuncs = WORD(me.functions.size());
    attr->cVars = WORD(me.constants.size());
    // This count has to match the indexes that GetRefTypeOfImplType and GetImplTypeFlags accept:
    // the implemented list for a coclass, and index 0 alone for an interface with a base.
    if (me.kind == TKIND_COCLASS)
        attr->cImplTypes = WORD(me.implemented.size());
    else if ((me.kind == TKIND_INTERFACE || me.kind == TKIND_DISPATCH) && !me.base.empty())
        attr->cImplTypes = 1;
    bool isInterface = me.kind == TKIND_INTERFACE || me.kind == TKIND_DISPATCH;
    // With 8-byte slots, an interface of 5 slots reports 40. Kinds without a function table report
    // 0.
    attr->cbSizeVft = WORD(isInterface ? Slots() * kSlot : 0);
    attr->cbSizeInstance = me.kind == TKIND_ENUM ? 4 : ULONG(sizeof(void*));
    attr->cbAlignment = me.kind == TKIND_ENUM ? 4 : WORD(sizeof(void*));
    attr->wTypeFlags = me.flags;
    attr->wMajorVerNum = library.major;
    attr->wMinorVerNum = library.minor;
    *ppTypeAttr = attr;
    return S_OK;
}

// Builds the descriptor together with the storage it points into, and hands over ownership at the
// very end. Until then two unique_ptrs hold the blocks, so an exception on the way frees them.
HRESULT TypeInfoObject::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
    if (!ppFuncDesc)
        return E_INVALIDARG;
    *ppFuncDesc = nullptr;
    const Type& me = type();
    if (index >= me.functions.size())
        return TYPE_E_ELEMENTNOTFOUND;
    return ComEntry([&] {
        const Function& function = me.functions[index];
        auto block = std::make_unique<FuncBlock>();
        auto extra = std::make_unique<FuncExtra>();
        // Writes a type as a chain, one VT_PTR node per pointer level with the real type at its
        // end. For vt VT_I4 and pointers 2 the result is VT_PTR, VT_PTR, VT_I4: the first is
        // written into out and the other two into nodes.
        auto describe = [&](const TypeRef& ref, TYPEDESC* out) {
            TYPEDESC* at = out;
            for (int level = 0; level < ref.pointers; ++level) {
                at->vt = VT_PTR;
                at->lptdesc = &extra->nodes.emplace_back();
                at = at->lptdesc;
            }
            at->vt = ref.vt;
            if (ref.vt == VT_USERDEFINED)
                library_->Resolve(ref.user, &at->hreftype);
        };
        FUNCDESC& desc = block->desc;
        desc.memid = function.memid;
        desc.funckind = function.funckind;
        desc.invkind = function.invkind;
        desc.callconv = CC_STDCALL;
        desc.cParams = SHORT(function.params.size());
        // Slots() includes this interface's own functions, so they are taken off again to find
        // where they start. With 3 functions on IDispatch, Slots() is 10 and base is 7; function 2
        // then lands in slot 9, offset 72 with 8-byte slots.
        int base = Slots() - (me.kind == TKIND_DISPATCH ? 0 : int(me.functions.size()));
        desc.oVft = SHORT((base + int(index)) * kSlot);
        desc.wFuncFlags = function.flags;
        describe(function.result, &desc.elemdescFunc.tdesc);
        // Sized once, before pointers to the elements are handed out; growing the vector later
        // could move them.
        extra->params.resize(function.params.size());
        for (size_t i = 0; i < function.params.size(); ++i) {
            const Param& param = function.params[i];
            ELEMDESC& element = extra->params[i];
            element = ELEMDESC{};
            describe(param.type, &element.tdesc);
            element.paramdesc.wParamFlags = param.flags;
            // A parameter with a default is left out of cParamsOpt even when it is also marked
            // optional; its default is described through pparamdescex instead.
            if ((param.flags & PARAMFLAG_FOPT) && !(param.flags & PARAMFLAG_FHASDEFAULT))
                ++desc.cParamsOpt;
            if (param.flags & PARAMFLAG_FHASDEFAULT) {
                PARAMDESCEX& def = extra->defaults.emplace_back();
                def = PARAMDESCEX{sizeof(PARAMDESCEX), {}};
                if (param.defaultVt == VT_BSTR) {
                    def.varDefaultValue.vt = VT_BSTR;
                    def.varDefaultValue.bstrVal = NewBstr(param.defaultText);
                } else {
                    // Numeric defaults are stored as 64-bit integers and converted to the declared
                    // type here. If the conversion fails, for instance because the value is out of
                    // range, the default is reported as VT_I8 rather than dropped.
                    VARIANT number{};
                    number.vt = VT_I8;
                    number.llVal = param.defaultNumber;
                    if (FAILED(
                            VariantChangeType(&def.varDefaultValue, &number, 0, param.defaultVt)))
                        def.varDefaultValue = number;
                }
                element.paramdesc.pparamdescex = &def;
            }
        }
        desc.lprgelemdescParam = extra->params.empty() ? nullptr : extra->params.data();
        // Nothing after this point can throw, so both pointers may be let go. From here on
        // ReleaseFuncDesc is responsible for the two blocks.
        block->extra = extra.release();
        *ppFuncDesc = &block.release()->desc;
        return S_OK;
    });
}

// Accepts just descriptors made by GetFuncDesc, because the cast relies on the surrounding
// FuncBlock. The defaults are cleared first: a text default holds a BSTR that deleting the deque
// would not free.
void TypeInfoObject::ReleaseFuncDesc(FUNCDESC* pFuncDesc) {
    if (!pFuncDesc)
        return;
    auto* block = reinterpret_cast<FuncBlock*>(pFuncDesc);
    for (PARAMDESCEX& def : block->extra->defaults)
        VariantClear(&def.varDefaultValue);
    delete block->extra;
    delete block;
}

HRESULT TypeInfoObject::GetVarDesc(UINT index, VARDESC** ppVarDesc) {
    if (!ppVarDesc)
        return E_INVALIDARG;
    *ppVarDesc = nullptr;
    const Type& me = type();
    if (index >= me.constants.size())
        return TYPE_E_ELEMENTNOTFOUND;
    auto* block = new (std::nothrow) VarBlock{};
    if (!block)
        return E_OUTOFMEMORY;
    block->value.vt = VT_I4;
    block->value.lVal = me.constants[index].value;
    block->desc.memid = kFirstConstant + MEMBERID(index);
    // The descriptor points at the VARIANT in its own block, so a single delete frees both. A
    // VT_I4 value owns no memory, and ReleaseVarDesc therefore needs no VariantClear.
    block->desc.lpvarValue = &block->value;
    block->desc.elemdescVar.tdesc.vt = VT_I4;
    block->desc.varkind = VAR_CONST;
    *ppVarDesc = &block->desc;
    return S_OK;
}

void TypeInfoObject::ReleaseVarDesc(VARDESC* pVarDesc) {
    delete reinterpret_cast<VarBlock*>(pVarDesc);
}

HRESULT TypeInfoObject::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
    if (!rgBstrNames || !pcNames)
        return E_INVALIDARG;
    *pcNames = 0;
    const Type& me = type();
    std::vector<std::u16string_view> names;
    // Several functions may share a member id, such as the get and put of one property. The first
    // in order supplies the names: its own, then its parameters in order.
    for (const Function& function : me.functions)
        if (function.memid == memid) {
            names.push_back(function.name);
            for (const Param& param : function.params)
                names.push_back(param.name);
            break;
        }
    UINT constant = UINT(memid - kFirstConstant);
    // Constants are looked at after the functions, so a function that carries an id in this range
    // wins.
    if (names.empty() && memid >= kFirstConstant && constant < me.constants.size())
        names.push_back(me.constants[constant].name);
    if (names.empty())
        return TYPE_E_ELEMENTNOTFOUND;
    UINT count = 0;
    // Names beyond cMaxNames are left out without an error; *pcNames tells how many strings were
    // stored.
    for (; count < names.size() && count < cMaxNames; ++count)
        rgBstrNames[count] = NewBstr(names[count]);
    *pcNames = count;
    return S_OK;
}

HRESULT TypeInfoObject::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
    if (!pRefType)
        return E_INVALIDARG;
    const Type& me = type();
    // A coclass lists its interfaces by index. Other kinds have at most one parent, their base, at
    // index 0.
    if (me.kind == TKIND_COCLASS) {
        if (index >= me.implemented.size())
            return TYPE_E_ELEMENTNOTFOUND;
        return library_->Resolve(me.implemented[index].name, pRefType) ? S_OK
                                                                       : TYPE_E_ELEMENTNOTFOUND;
    }
    if (index != 0 || me.base.empty())
        return TYPE_E_ELEMENTNOTFOUND;
    return library_->Resolve(me.base, pRefType) ? S_OK : TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfoObject::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
    if (!pImplTypeFlags)
        return E_INVALIDARG;
    const Type& me = type();
    if (me.kind == TKIND_COCLASS) {
        if (index >= me.implemented.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *pImplTypeFlags = me.implemented[index].flags;
        return S_OK;
    }
    if (index != 0 || me.base.empty())
        return TYPE_E_ELEMENTNOTFOUND;
    *pImplTypeFlags = 0;
    return S_OK;
}

HRESULT TypeInfoObject::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
    if (!rgszNames || !pMemId || cNames == 0)
        return E_INVALIDARG;
    // Set up front, so that names which are not found, or not reached because the member is
    // unknown, still have a defined id.
    for (UINT i = 0; i < cNames; ++i)
        pMemId[i] = DISPID_UNKNOWN;
    const Type& me = type();
    std::u16string_view wanted = View(rgszNames[0]);
    const Function* member = nullptr;
    for (const Function& function : me.functions)
        if (EqualNoCase(function.name, wanted)) {
            member = &function;
            break;
        }
    if (!member)
        return DISP_E_UNKNOWNNAME;
    pMemId[0] = member->memid;
    HRESULT hr = S_OK;
    // Names after the first are parameters, and their ids are zero-based positions. For a function
    // with parameters a and b, asking for its name and "b" gives its memid and 1. Functions
    // sharing the memid are all searched, so a parameter that just the put form of a property has
    // is found too. One unknown name makes the result an error, but the ids that were found stay
    // filled in.
    for (UINT i = 1; i < cNames; ++i) {
        std::u16string_view name = View(rgszNames[i]);
        for (const Function& function : me.functions) {
            if (function.memid != member->memid)
                continue;
            for (size_t p = 0; p < function.params.size(); ++p)
                if (EqualNoCase(function.params[p].name, name))
                    pMemId[i] = DISPID(p);
        }
        if (pMemId[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT TypeInfoObject::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                         DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
    const Type& me = type();
    // MEMBERID_NIL asks about the type itself, and this is how the library's own GetDocumentation
    // gets the text of a type.
    if (memid == MEMBERID_NIL)
        return TypeLibObject::Document(me.name, me.help, pBstrName, pBstrDocString, pdwHelpContext,
                                       pBstrHelpFile);
    for (const Function& function : me.functions)
        if (function.memid == memid)
            return TypeLibObject::Document(function.name, function.help, pBstrName, pBstrDocString,
                                           pdwHelpContext, pBstrHelpFile);
    UINT constant = UINT(memid - kFirstConstant);
    if (memid >= kFirstConstant && constant < me.constants.size())
        return TypeLibObject::Document(me.constants[constant].name, me.constants[constant].help,
                                       pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfoObject::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
    if (!ppTInfo)
        return E_INVALIDARG;
    *ppTInfo = nullptr;
    // Just the two standard references pass this test. A larger value falls through to the
    // library, where the index check refuses it.
    if (hRefType >= kStandardRef && hRefType <= (kStandardRef | 1))
        return TypeLibObject::Standard()->GetTypeInfo(hRefType & 1, ppTInfo);
    return library_->GetTypeInfo(hRefType, ppTInfo);
}

HRESULT TypeInfoObject::CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) {
    if (!ppvObj)
        return E_INVALIDARG;
    *ppvObj = nullptr;
    // A coclass is the one kind whose guid is a class id that CoCreateInstance can use.
    if (type().kind != TKIND_COCLASS)
        return TYPE_E_WRONGTYPEKIND;
    return CoCreateInstance(type().guid, pUnkOuter, CLSCTX_INPROC_SERVER, riid, ppvObj);
}

HRESULT TypeInfoObject::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
    if (!ppTLib)
        return E_INVALIDARG;
    // The caller gets a reference of its own, which it must release.
    library_->AddRef();
    *ppTLib = library_;
    if (pIndex)
        *pIndex = index_;
    return S_OK;
}

} // namespace

// The description is taken by value and moved in, so its strings are not copied again. A bad_alloc
// while the type infos are being built ends here too, after the new expression has freed the
// unfinished object.
ITypeLib* NewTypeLib(typelib::Library library) {
    try {
        return new TypeLibObject(std::move(library));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace platform::com
