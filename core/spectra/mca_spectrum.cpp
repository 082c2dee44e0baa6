#include "core/spectra/mca_spectrum.h"

#include <utility>

namespace velkor {

TMCASpectrum::TMCASpectrum(TMCASpectrum&& other) {
    if (other.view_) {
        own_.assign(other.begin(), other.end());
    } else {
        own_ = std::move(other.own_);
        other.adoptOwn();
    }
    adoptOwn();
}

TMCASpectrum& TMCASpectrum::operator=(const TMCASpectrum& other) {
    if (this == &other) return *this;
    if (view_ && other.size_ == size_) {
        std::copy(other.begin(), other.end(), data_);
        return *this;
    }
    own_.assign(other.begin(), other.end());
    adoptOwn();
    return *this;
}

TMCASpectrum& TMCASpectrum::operator=(TMCASpectrum&& other) {
    if (this == &other) return *this;
    if ((view_ && other.size_ == size_) || other.view_) return *this = static_cast<const TMCASpectrum&>(other);
    own_ = std::move(other.own_);
    other.adoptOwn();
    adoptOwn();
    return *this;
}

TMCASpectrum& TMCASpectrum::operator=(std::initializer_list<float> values) {
    assign(values.begin(), values.end());
    return *this;
}

void TMCASpectrum::resize(std::size_t n, float value) {
    if (n == size_) return;
    if (view_) {
        std::vector<float> values(n, value);
        std::copy_n(data_, std::min(n, size_), values.begin());
        own_ = std::move(values);
    } else {
        own_.resize(n, value);
    }
    adoptOwn();
}

void TMCASpectrum::assign(std::size_t n, float value) {
    if (view_ && n == size_) {
        std::fill(begin(), end(), value);
        return;
    }
    own_.assign(n, value);
    adoptOwn();
}

void TMCASpectrum::swap(TMCASpectrum& other) {
    TMCASpectrum t(std::move(other));
    other = std::move(*this);
    *this = std::move(t);
}

}  // namespace velkor
