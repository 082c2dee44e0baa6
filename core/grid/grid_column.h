#pragma once
// One column of the survey table, one double per row: either cells of its own or a view of cells
// in a block shared by the columns of a table read in one pass (the block lives while a column
// views it). Both behave the same: a copy always has cells of its own, writes and shrinking stay
// in place, and growing beyond the viewed cells gives the column cells of its own (the view is
// let go, as a vector's growth moves its cells). A column that lets go of its view gives the
// viewed pages back at once, so that a table whose columns grow one after the other never holds
// its cells twice.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/bulk_memory.h"

namespace velkor {

class TNPA_Column {
public:
    using value_type = double;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = double&;
    using const_reference = const double&;
    using pointer = double*;
    using const_pointer = const double*;
    using iterator = double*;
    using const_iterator = const double*;

    TNPA_Column() = default;
    explicit TNPA_Column(std::size_t n, double value = 0.0) : own_(n, value) { adoptOwn(); }
    TNPA_Column(std::initializer_list<double> values) : own_(values) { adoptOwn(); }
    // The values become the cells, without a copy.
    TNPA_Column(std::vector<double>&& values) : own_(std::move(values)) { adoptOwn(); }  // NOLINT: a vector is a column
    TNPA_Column(const TNPA_Column& other) : own_(other.begin(), other.end()) { adoptOwn(); }
    TNPA_Column(TNPA_Column&& other) noexcept { take(other); }
    TNPA_Column& operator=(const TNPA_Column& other) {
        if (this != &other) {
            std::vector<double> values(other.begin(), other.end());
            letGoOfView();
            own_ = std::move(values);
            adoptOwn();
        }
        return *this;
    }
    TNPA_Column& operator=(TNPA_Column&& other) noexcept {
        if (this != &other) {
            letGoOfView();
            own_ = std::vector<double>();
            take(other);
        }
        return *this;
    }
    ~TNPA_Column() { letGoOfView(); }

    // A view of the n cells at p inside the block.
    static TNPA_Column viewOf(std::shared_ptr<BulkBlock> block, double* p, std::size_t n) {
        TNPA_Column c;
        c.block_ = std::move(block);
        c.data_ = p;
        c.size_ = n;
        c.viewBytes_ = n * sizeof(double);
        return c;
    }
    bool isView() const { return block_ != nullptr; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // A view holds no more than it shows.
    std::size_t capacity() const { return block_ ? size_ : own_.capacity(); }
    double* data() { return data_; }
    const double* data() const { return data_; }
    double& operator[](std::size_t i) { return data_[i]; }
    const double& operator[](std::size_t i) const { return data_[i]; }
    double* begin() { return data_; }
    double* end() { return data_ + size_; }
    const double* begin() const { return data_; }
    const double* end() const { return data_ + size_; }
    double& front() { return data_[0]; }
    double& back() { return data_[size_ - 1]; }
    const double& front() const { return data_[0]; }
    const double& back() const { return data_[size_ - 1]; }
    std::span<double> span() { return {data_, size_}; }
    std::span<const double> span() const { return {data_, size_}; }
    operator std::span<double>() { return span(); }              // NOLINT: the cells as a span
    operator std::span<const double>() const { return span(); }  // NOLINT

    void reserve(std::size_t n) {
        if (n <= capacity()) return;
        if (block_) ownCells(n);
        else own_.reserve(n);
        adoptOwn();
    }
    // n cells: the first ones keep their values, new ones are `value`.
    void resize(std::size_t n, double value = 0.0) {
        if (block_ && n <= size_) {
            size_ = n;
            return;
        }
        if (block_) ownCells(n);
        own_.resize(n, value);
        adoptOwn();
    }
    // n cells of `value`; in place when the count stays.
    void assign(std::size_t n, double value) {
        if (block_ && n == size_) {
            std::fill_n(data_, n, value);
            return;
        }
        letGoOfView();
        own_.assign(n, value);
        adoptOwn();
    }
    double* insert(const double* pos, double value) {
        const auto at = static_cast<std::size_t>(pos - data_);
        if (block_) ownCells(grown(size_ + 1));
        const auto it = own_.insert(own_.begin() + static_cast<std::ptrdiff_t>(at), value);
        adoptOwn();
        return &*it;
    }
    void push_back(double value) {
        if (block_) ownCells(grown(size_ + 1));
        own_.push_back(value);
        adoptOwn();
    }
    double* erase(const double* first, const double* last) {
        const auto at = static_cast<std::size_t>(first - data_);
        const auto count = static_cast<std::size_t>(last - first);
        std::copy(data_ + at + count, data_ + size_, data_ + at);
        if (block_) size_ -= count;
        else {
            own_.resize(size_ - count);
            adoptOwn();
        }
        return data_ + at;
    }
    // No cells (a view is let go).
    void clear() {
        letGoOfView();
        own_.clear();
        adoptOwn();
    }

private:
    void adoptOwn() {
        data_ = own_.data();
        size_ = own_.size();
    }
    void take(TNPA_Column& other) noexcept {
        viewBytes_ = std::exchange(other.viewBytes_, 0);
        block_ = std::move(other.block_);
        own_ = std::move(other.own_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    // Room for n cells as a vector's growth would make it.
    std::size_t grown(std::size_t n) const { return std::max(n, 2 * size_); }
    // The viewed cells copied into cells of its own with room for n; the view is let go.
    void ownCells(std::size_t n) {
        std::vector<double> values;
        values.reserve(std::max(n, size_));
        values.assign(data_, data_ + size_);
        letGoOfView();
        own_ = std::move(values);
        adoptOwn();
    }
    // The viewed cells are this column's alone: given back unless the block goes with the view.
    void letGoOfView() noexcept {
        if (!block_) return;
        if (block_.use_count() > 1) releasePages(data_, viewBytes_);
        block_.reset();
    }

    double* data_ = nullptr;
    std::size_t size_ = 0;
    std::vector<double> own_;
    std::shared_ptr<BulkBlock> block_;
    // The extent of the viewed slot (the view may show fewer cells after shrinking).
    std::size_t viewBytes_ = 0;
};

}  // namespace velkor
