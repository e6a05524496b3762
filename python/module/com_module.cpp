// virtual_wave_devices._com: the platform's COM runtime for Python. The
// package's Python layers (automation.py and on) are built on it; see
// docs/hosts-python.md.
#include "apartment.h"
#include "dispatch_object.h"
#include "event_sink.h"
#include "message_pump.h"
#include "variants.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace py = pybind11;
using python_com::DispatchObject;

namespace {

// A copy of some bytes at a fixed address for as long as the object lives:
// what PlayFromMemory is given, so that Python's own buffers may move or go.
class Memory {
public:
    explicit Memory(const py::buffer& data) {
        python_com::ContiguousBytes bytes(data);
        size_ = bytes.size();
        bytes_ = std::make_unique<unsigned char[]>(size_ ? size_ : 1);
        if (size_)
            std::memcpy(bytes_.get(), bytes.data(), size_);
    }
    uintptr_t address() const { return reinterpret_cast<uintptr_t>(bytes_.get()); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    size_t size_ = 0;
};

py::bytes ReadMemory(uintptr_t address, long size) {
    if (size < 0)
        throw py::value_error("a negative size");
    if (!address && size)
        throw py::value_error("no address");
    return py::bytes(reinterpret_cast<const char*>(address), size_t(size));
}

size_t WriteMemory(uintptr_t address, long size, const py::buffer& data) {
    if (size < 0)
        throw py::value_error("a negative size");
    python_com::ContiguousBytes bytes(data);
    size_t count = std::min(size_t(size), bytes.size());
    if (!address && count)
        throw py::value_error("no address");
    if (count)
        std::memcpy(reinterpret_cast<void*>(address), bytes.data(), count);
    return count;
}

} // namespace

PYBIND11_MODULE(_com, module) {
    module.doc() = "The platform's COM runtime: objects by ProgID or CLSID, late-bound "
                   "calls, events, apartments and the message pump.";
    module.attr("METHOD") = DISPATCH_METHOD;
    module.attr("PROPERTYGET") = DISPATCH_PROPERTYGET;
    module.attr("PROPERTYPUT") = DISPATCH_PROPERTYPUT;

    py::class_<DispatchObject>(module, "Object")
        .def(py::init(&DispatchObject::Create), py::arg("name"),
             "Creates an object by ProgID or by CLSID in braces.")
        .def("dispid", &DispatchObject::Dispid, py::arg("member"))
        .def("invoke", &DispatchObject::Invoke, py::arg("member"), py::arg("kind"), py::arg("args"),
             "Calls a member by name; kind is METHOD, PROPERTYGET or PROPERTYPUT.")
        .def("members", &DispatchObject::Members,
             "(name, dispid, kinds, arguments, optional, hidden) per member.")
        .def_property_readonly("type_name", &DispatchObject::TypeName)
        .def("advise", &DispatchObject::Advise, py::arg("handler"),
             "Connects handler's methods to the object's events; the cookie.")
        .def("unadvise", &DispatchObject::Unadvise, py::arg("cookie"))
        .def("release", &DispatchObject::Release)
        .def_property_readonly("released", &DispatchObject::Released);

    py::class_<Memory>(module, "Memory")
        .def(py::init<const py::buffer&>(), py::arg("data"))
        .def_property_readonly("address", &Memory::address)
        .def_property_readonly("size", &Memory::size);

    module.def("initialize", &python_com::Initialize, py::arg("multithreaded") = false,
               "Enters this thread's apartment (done anyway at its first call).");
    module.def("pump", &python_com::Pump, py::arg("seconds") = -1.0,
               "Dispatches this thread's messages until an event was delivered or the "
               "time is up; whether one was.");
    module.def("read_memory", &ReadMemory, py::arg("address"), py::arg("size"),
               "A copy of size bytes at address (an event's data address).");
    module.def("write_memory", &WriteMemory, py::arg("address"), py::arg("size"), py::arg("data"),
               "Copies up to size bytes of data to address; the count.");
    module.def("stop_delivering", &python_com::EventSink::StopDelivering,
               "From now on events are answered without calling Python.");
}
