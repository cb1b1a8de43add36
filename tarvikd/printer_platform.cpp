// The library's names of the models, as the API shows them.
#include "printer_platform.h"

namespace tarvik::service {

std::string ModelName(int32_t modelCode) {
    switch (modelCode) {
        case model::Quenda: return "quenda";
        case model::Marbel: return "marbel";
        case model::Ostryk: return "ostryk";
        default: return "model " + std::to_string(modelCode);
    }
}

}  // namespace tarvik::service
