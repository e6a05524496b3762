// The header hosts build against is written by tlbheader; the server is built
// with the interfaces that library.def's macros make. Both must agree on
// every member's function-table slot and signature, every identity, constant
// and event DISPID, or an installed host calls the wrong slot.
#include <platform/win32.h>

namespace hosts {
#include HOSTS_HEADER
}

#include <tolvane/tolvane.h>

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

namespace {

// The type's name with the hosts' namespace taken out.
std::string Plain(const std::type_info& type) {
    int status = 0;
    char* text = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = text ? text : type.name();
    std::free(text);
    for (size_t at; (at = name.find("hosts::")) != std::string::npos;)
        name.erase(at, 7);
    return name;
}

// A virtual member's slot: the function-table offset that its pointer
// carries (the Itanium C++ ABI stores it plus one).
template <class Member> ptrdiff_t Slot(Member member) {
    ptrdiff_t words[2];
    static_assert(sizeof member == sizeof words);
    std::memcpy(words, &member, sizeof words);
    return words[0];
}

template <class Server, class Host> void Same(Server server, Host host, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Slot(server), Slot(host));
    EXPECT_EQ(Plain(typeid(server)), Plain(typeid(host)));
}

TEST(HostsHeader, EveryMemberHasTheServersSlotAndSignature) {
    int members = 0;
#define TLB_METHOD(interface, dispid, name, hidden, help, ...)                                     \
    Same(&::interface::name, &hosts::interface::name, #interface "::" #name), ++members;
#define TLB_PROPGET(interface, dispid, name, hidden, help, ...)                                    \
    Same(&::interface::get_##name, &hosts::interface::get_##name, #interface "::get_" #name),      \
        ++members;
#define TLB_PROPPUT(interface, dispid, name, hidden, help, ...)                                    \
    Same(&::interface::put_##name, &hosts::interface::put_##name, #interface "::put_" #name),      \
        ++members;
#include <tolvane/macros.h>

#include <tolvane/library.def>

#include <tolvane/macros_end.h>
    EXPECT_GT(members, 40);
}

TEST(HostsHeader, IdentitiesConstantsAndEventsMatch) {
#define TLB_LIBRARY(name, help, guid, major, minor)                                                \
    EXPECT_TRUE(IsEqualGUID(::LIBID_##name, hosts::LIBID_##name)) << #name;
#define TLB_INTERFACE_BEGIN(name, help, guid)                                                      \
    EXPECT_TRUE(IsEqualGUID(::IID_##name, hosts::IID_##name)) << #name;
#define TLB_DISPINTERFACE_BEGIN(name, help, guid)                                                  \
    EXPECT_TRUE(IsEqualGUID(::DIID_##name, hosts::DIID_##name)) << #name;
#define TLB_COCLASS(name, help, guid, interface, source)                                           \
    EXPECT_TRUE(IsEqualGUID(::CLSID_##name, hosts::CLSID_##name)) << #name;
#define TLB_CONSTANT(enumeration, name, value)                                                     \
    EXPECT_EQ(int32_t(::name), int32_t(hosts::name)) << #name;                                     \
    EXPECT_EQ(sizeof(::enumeration), sizeof(hosts::enumeration));
#define TLB_EVENT(interface, dispid, name, help, ...)                                              \
    EXPECT_EQ(hosts::interface::DISPID_##name, dispid) << #interface "::" #name;
#include <tolvane/macros.h>

#include <tolvane/library.def>

#include <tolvane/macros_end.h>
}

} // namespace
