// Ends one expansion of library.def (see macros.h).
#undef TLB_LIBRARY
#undef TLB_INTERFACE_BEGIN
#undef TLB_INTERFACE_END
#undef TLB_DISPINTERFACE_BEGIN
#undef TLB_DISPINTERFACE_END
#undef TLB_ENUM_BEGIN
#undef TLB_ENUM_END
#undef TLB_CONSTANT
#undef TLB_METHOD
#undef TLB_PROPGET
#undef TLB_PROPPUT
#undef TLB_EVENT
#undef TLB_COCLASS
#undef TLB_IN
#undef TLB_OPTIONAL
#undef TLB_RETVAL
