#pragma once
// The channel contents of one MCA spectrum, one Single per channel: either values of its own or a
// view of channels kept elsewhere (a project's spectra keep theirs in large blocks of memory, see
// TGammaSpectra). Both behave the same: a copy always has values of its own, an assignment of as
// many channels writes them in place, and a change of the channel count gives the spectrum values
// of its own (the view is let go, what it viewed stays as it was).

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <span>
#include <vector>

namespace velkor {

class TMCASpectrum {
public:
    using value_type = float;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = float&;
    using const_reference = const float&;
    using pointer = float*;
    using const_pointer = const float*;
    using iterator = float*;
    using const_iterator = const float*;

    TMCASpectrum() = default;
    explicit TMCASpectrum(std::size_t n) : own_(n, 0.0f) { adoptOwn(); }
    TMCASpectrum(std::size_t n, float value) : own_(n, value) { adoptOwn(); }
    TMCASpectrum(std::initializer_list<float> values) : own_(values) { adoptOwn(); }
    template <std::input_iterator It>
    TMCASpectrum(It first, It last) : own_(first, last) {
        adoptOwn();
    }
    // The values as channels of its own.
    TMCASpectrum(const std::vector<float>& values) : own_(values) { adoptOwn(); }  // NOLINT: a vector is a spectrum
    TMCASpectrum(std::vector<float>&& values) : own_(std::move(values)) { adoptOwn(); }  // NOLINT
    explicit TMCASpectrum(std::span<const float> values) : own_(values.begin(), values.end()) { adoptOwn(); }

    TMCASpectrum(const TMCASpectrum& other) : own_(other.begin(), other.end()) { adoptOwn(); }
    // A view is copied, never passed on: the new spectrum must not outlive what it views.
    TMCASpectrum(TMCASpectrum&& other);
    TMCASpectrum& operator=(const TMCASpectrum& other);
    TMCASpectrum& operator=(TMCASpectrum&& other);
    TMCASpectrum& operator=(std::initializer_list<float> values);

    // A view of the n channels at p, which outlive it (the store of a project's spectra). Only a
    // new object can be one (a copy or a move would have values of its own), or one made so by
    // setView.
    static TMCASpectrum viewOf(float* p, std::size_t n) { return TMCASpectrum(p, n); }
    // Lets go of what the spectrum holds and views the n channels at p instead.
    void setView(float* p, std::size_t n) {
        own_ = std::vector<float>();
        data_ = p;
        size_ = n;
        view_ = true;
    }
    bool isView() const { return view_; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    float* data() { return data_; }
    const float* data() const { return data_; }
    float& operator[](std::size_t i) { return data_[i]; }
    const float& operator[](std::size_t i) const { return data_[i]; }
    float* begin() { return data_; }
    float* end() { return data_ + size_; }
    const float* begin() const { return data_; }
    const float* end() const { return data_ + size_; }
    const float* cbegin() const { return data_; }
    const float* cend() const { return data_ + size_; }
    float& front() { return data_[0]; }
    float& back() { return data_[size_ - 1]; }
    const float& front() const { return data_[0]; }
    const float& back() const { return data_[size_ - 1]; }
    std::span<float> span() { return {data_, size_}; }
    std::span<const float> span() const { return {data_, size_}; }
    operator std::span<float>() { return span(); }              // NOLINT: the channels as a span
    operator std::span<const float>() const { return span(); }  // NOLINT

    // n channels: the first ones keep their values, new ones are `value`. The same count changes
    // nothing; another one gives the spectrum values of its own.
    void resize(std::size_t n, float value = 0.0f);
    // n channels of `value`; in place when the count stays.
    void assign(std::size_t n, float value);
    template <std::input_iterator It>
    void assign(It first, It last) {
        if constexpr (std::forward_iterator<It>) {
            if (view_ && static_cast<std::size_t>(std::distance(first, last)) == size_) {
                std::copy(first, last, data_);
                return;
            }
        }
        std::vector<float> values(first, last);
        own_ = std::move(values);
        adoptOwn();
    }
    // No channels (a view is let go).
    void clear() {
        own_.clear();
        adoptOwn();
    }
    void swap(TMCASpectrum& other);

    friend bool operator==(const TMCASpectrum& a, const TMCASpectrum& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    TMCASpectrum(float* p, std::size_t n) : data_(p), size_(n), view_(true) {}
    void adoptOwn() {
        view_ = false;
        data_ = own_.data();
        size_ = own_.size();
    }

    float* data_ = nullptr;
    std::size_t size_ = 0;
    bool view_ = false;
    std::vector<float> own_;
};

}  // namespace velkor
