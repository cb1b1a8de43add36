// The one table of what differs between the printer models.
#include "core/printer_profile.h"

namespace tarvik {
namespace {

// How payments, packs and the extended close go, per family of printers.
//                                   name CR  no packs  P lines  value   $x     $x bare  $y list  flag  as one
constexpr PaymentDialect kStaged{    false,   false,    false,   false,  false, false,   false,   1,    true};
constexpr PaymentDialect kSingle2{   false,   true,     false,   false,  true,  false,   false,   1,    true};
constexpr PaymentDialect kSingle3{   false,   false,    true,    false,  true,  true,    false,   1,    true};
constexpr PaymentDialect kStaged4{   true,    false,    false,   true,   false, false,   false,   0,    true};
constexpr PaymentDialect kStaged5{   false,   false,    false,   false,  false, false,   true,    1,    false};

constexpr char kQuendaDescription[] = "Sterownik Ardel Quenda";
constexpr char kQuendaName[] = "Quenda";

// Model codes 2, 3 and 4 ship in no deliverable of their own; they name themselves as Quenda.
//  code  description          short name   forms  DLE    read ms  pause every, ms  display switch  payments
constexpr PrinterProfile kProfiles[model::Count] = {
    {0,   kQuendaDescription,  kQuendaName, 8,     true,  2000,    0,  0,           false,          kStaged},
    {1,   "Sterownik Ostryk",  "Ostryk",    8,     false, 7000,    0,  0,           false,          kStaged},
    {2,   kQuendaDescription,  kQuendaName, 8,     true,  2000,    0,  0,           false,          kSingle2},
    {3,   kQuendaDescription,  kQuendaName, 8,     true,  2000,    0,  0,           false,          kSingle3},
    {4,   kQuendaDescription,  kQuendaName, 8,     true,  2000,    0,  0,           true,           kStaged4},
    {5,   "Sterownik Marbel",  "Marbel",    8,     true,  2000,    20, 1000,        false,          kStaged5},
};

}  // namespace

const PrinterProfile& ProfileOf(int32_t modelCode) {
    if (modelCode < 0 || modelCode >= model::Count) return kProfiles[model::Quenda];
    return kProfiles[modelCode];
}

}  // namespace tarvik
