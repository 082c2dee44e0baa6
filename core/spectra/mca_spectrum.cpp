/*
 * Changes a spectrum that either owns its channels or views memory kept elsewhere. Values written
 * through data_ at an equal count reach the memory a view looks at. Other changes hand a separate
 * array to adoptOwn, which frees owned channels and ends a view.
 */
#include "core/spectra/mca_spectrum.h"

#include <utility>

namespace velkor {

TMCASpectrum::TMCASpectrum(TMCASpectrum&& other) {
    if (other.view_) {
        copyOwn(other.data_, other.size());
    } else {
        adoptOwn(other.data_, other.size());
        other.data_ = nullptr;
        other.size_ = 0;
    }
}

TMCASpectrum& TMCASpectrum::operator=(const TMCASpectrum& other) {
    if (this == &other) return *this;
    // As many channels are written in place, into a view or into channels of its own.
    if (other.size_ == size_) {
        std::copy(other.begin(), other.end(), data_);
        return *this;
    }
    copyOwn(other.data_, other.size());
    return *this;
}

TMCASpectrum& TMCASpectrum::operator=(TMCASpectrum&& other) {
    if (this == &other) return *this;
    // A view of 512 channels given 512 owned ones copies them into the viewed memory; given 1024
    // owned ones, it takes their array and stops being a view.
    if ((view_ && other.size_ == size_) || other.view_) return *this = static_cast<const TMCASpectrum&>(other);
    adoptOwn(other.data_, other.size());
    other.data_ = nullptr;
    other.size_ = 0;
    return *this;
}

TMCASpectrum& TMCASpectrum::operator=(std::initializer_list<float> values) {
    assign(values.begin(), values.end());
    return *this;
}

void TMCASpectrum::resize(std::size_t n, float value) {
    if (n == size_) return;
    // Filled before adoptOwn frees the old array, which the copy still reads.
    float* fresh = allocate(n);
    const std::size_t kept = std::min(n, size());
    std::copy_n(data_, kept, fresh);
    std::fill(fresh + kept, fresh + n, value);
    adoptOwn(fresh, n);
}

void TMCASpectrum::assign(std::size_t n, float value) {
    if (n == size_) {
        std::fill(begin(), end(), value);
        return;
    }
    adoptOwn(allocate(n), n);
    std::fill_n(data_, n, value);
}

void TMCASpectrum::swap(TMCASpectrum& other) {
    TMCASpectrum t(std::move(other));
    other = std::move(*this);
    *this = std::move(t);
}

}  // namespace velkor
