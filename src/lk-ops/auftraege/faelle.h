#pragma once

namespace lk_ops {

// One callable made of several lambdas, for std::visit over a variant.
template <class... F>
struct Faelle : F... {
    using F::operator()...;
};

}  // namespace lk_ops
