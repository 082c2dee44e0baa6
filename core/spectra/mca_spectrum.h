#pragma once
// The channel contents of one MCA spectrum, one Single per channel: either values of its own or a
// view of channels kept elsewhere (a project's spectra keep theirs in large blocks of memory, see
// TGammaSpectra). Both behave the same: a copy always has values of its own, an assignment of as
// many channels writes them in place, and a change of the channel count gives the spectrum values
// of its own (the view is let go, what it viewed stays as it was).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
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

    // At most this many channels (a list of spectra holds one per survey record, so the count is
    // kept in 32 bits); more raise std::bad_alloc.
    static constexpr std::size_t kMaxChannels = UINT32_MAX;

    TMCASpectrum() = default;
    explicit TMCASpectrum(std::size_t n) : TMCASpectrum(n, 0.0f) {}
    TMCASpectrum(std::size_t n, float value) {
        adoptOwn(allocate(n), n);
        std::fill_n(data_, n, value);
    }
    TMCASpectrum(std::initializer_list<float> values) { copyOwn(values.begin(), values.size()); }
    template <std::input_iterator It>
    TMCASpectrum(It first, It last) {
        assignOwn(first, last);
    }
    // The values as channels of its own.
    TMCASpectrum(const std::vector<float>& values) {
        copyOwn(values.data(), values.size());
    }  // NOLINT: a vector is a spectrum
    explicit TMCASpectrum(std::span<const float> values) { copyOwn(values.data(), values.size()); }

    TMCASpectrum(const TMCASpectrum& other) { copyOwn(other.data_, other.size()); }
    // A view is copied, never passed on: the new spectrum must not outlive what it views.
    TMCASpectrum(TMCASpectrum&& other);
    TMCASpectrum& operator=(const TMCASpectrum& other);
    TMCASpectrum& operator=(TMCASpectrum&& other);
    TMCASpectrum& operator=(std::initializer_list<float> values);
    ~TMCASpectrum() { freeOwn(); }

    // A view of the n channels at p, which outlive it (the store of a project's spectra). Only a
    // new object can be one (a copy or a move would have values of its own), or one made so by
    // setView.
    static TMCASpectrum viewOf(float* p, std::size_t n) { return TMCASpectrum(p, n); }
    // Lets go of what the spectrum holds and views the n channels at p instead.
    void setView(float* p, std::size_t n) {
        checkCount(n);
        freeOwn();
        data_ = p;
        size_ = static_cast<std::uint32_t>(n);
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
            if (view_ && static_cast<std::size_t>(std::distance(first, last)) == size()) {
                std::copy(first, last, data_);
                return;
            }
        }
        assignOwn(first, last);
    }
    // No channels (a view is let go).
    void clear() { adoptOwn(nullptr, 0); }
    void swap(TMCASpectrum& other);

    friend bool operator==(const TMCASpectrum& a, const TMCASpectrum& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    TMCASpectrum(float* p, std::size_t n) { setView(p, n); }
    static void checkCount(std::size_t n) {
        if (static_cast<std::uint64_t>(n) > kMaxChannels) throw std::bad_alloc();
    }
    // Room for n channels of its own (none for 0), not yet written.
    static float* allocate(std::size_t n) {
        checkCount(n);
        return n == 0 ? nullptr : new float[n];
    }
    // The n channels at p, which it now owns, in place of what it held.
    void adoptOwn(float* p, std::size_t n) noexcept {
        freeOwn();
        data_ = p;
        size_ = static_cast<std::uint32_t>(n);
        view_ = false;
    }
    // A copy of the n values at p as channels of its own (p may point into what it holds).
    void copyOwn(const float* p, std::size_t n) {
        float* fresh = allocate(n);
        std::copy_n(p, n, fresh);
        adoptOwn(fresh, n);
    }
    template <std::input_iterator It>
    void assignOwn(It first, It last) {
        if constexpr (std::forward_iterator<It>) {
            const auto n = static_cast<std::size_t>(std::distance(first, last));
            float* fresh = allocate(n);
            std::copy(first, last, fresh);
            adoptOwn(fresh, n);
        } else {
            const std::vector<float> values(first, last);
            copyOwn(values.data(), values.size());
        }
    }
    void freeOwn() noexcept {
        if (!view_) delete[] data_;
    }

    // Its channels: its own (allocated with new[]) or viewed. Kept in 16 bytes, the rest of the
    // last word free for the spectrum that holds it (TGammaSpectrum).
    float* data_ = nullptr;
    std::uint32_t size_ = 0;
    bool view_ = false;
};

}  // namespace velkor
