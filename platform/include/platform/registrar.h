// The registrar: runs registry scripts, the text that in-process servers
// carry as resources of type "REGISTRY" to enter their classes into the
// registry and take them out again.
//
//   HKCR
//   {
//       Maker.Thing.1 = s 'Thing Class'
//       {
//           CLSID = s '{...}'
//       }
//       NoRemove CLSID
//       {
//           ForceRemove {...} = s 'Thing Class'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Apartment'
//               }
//           }
//       }
//   }
//
// Roots: HKCR, HKCU, HKLM (or their long names). A key is a bare word or a
// quoted name ('...', '' for a quote inside), optionally "= <value>" for its
// default value, optionally a block of keys and "val <name> = <value>"
// lines. Values: s '<text>' (REG_SZ), d '<number>' (REG_DWORD, decimal or
// 0x hex). ForceRemove replaces the key whole on registration; NoRemove
// keeps it on unregistration (its subkeys are still taken out). %NAME% in a
// text or key name is replaced from the replacements; %% is a percent sign.
//
// A script is parsed whole before the registry is touched: one it cannot
// parse writes nothing. A run that fails part-way undoes what it wrote.
#pragma once

#include <platform/oleauto.h>
#include <platform/resources.h>
#include <platform/root.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::com {

using Replacements = std::vector<std::pair<std::string, std::string>>;

// S_OK; DISP_E_EXCEPTION for a script it cannot parse (*error says where and
// why; also set as error information); the status of a failed registry call.
PLATFORM_CXX_API HRESULT RunRegistryScript(std::string_view script,
                                           const Replacements& replacements, bool registering,
                                           std::string* error);

// The script of resource type "REGISTRY", name resource, of the module.
// %MODULE% is the module's full path unless the replacements say otherwise.
PLATFORM_CXX_API HRESULT RunRegistryScriptResource(HMODULE module, LPCSTR resource,
                                                   bool registering,
                                                   const Replacements& replacements,
                                                   std::string* error);

// Runs body so that the registry changes of the registrar and of type library
// registration made during it either all stay or, when it fails, are all
// undone. Nested calls join the outer one.
PLATFORM_CXX_API HRESULT AllOrNothing(const std::function<HRESULT()>& body);

} // namespace platform::com
