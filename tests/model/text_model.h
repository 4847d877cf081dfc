// text_model.h — the text rules written out step by step, as the oracle the fast toolkit is
// proven against (tests/text_differential_test.cpp, fuzz/text_differential_fuzz.cpp).
//
// Each function follows its rule literally: 1-based positions held in 64-bit integers,
// one byte looked at per step, the two-byte character rule applied where the scan steps,
// and no shortcut the rule does not spell out. Nothing here is meant to be fast, and
// nothing calls into the fast code (text_toolkit.cpp, search_kernel.cpp), so an error
// there cannot hide behind the same error here.
//
// The signatures mirror text_toolkit.h; splits give a plain vector of pieces.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::model {

int32_t text_length(std::string_view t);
std::string text_left(std::string_view t, int32_t n);
int32_t compare_texts(std::string_view a, std::string_view b);
std::string concat_texts(std::initializer_list<std::string_view> pieces);
int32_t truncate_to_int(double x);

std::string text_mid(std::string_view t, int32_t start, int32_t n);
int32_t find_text(std::string_view t, std::string_view needle, std::optional<int32_t> start,
                  bool ignore_case);
std::vector<std::string> split_text(std::string_view t, std::optional<std::string_view> delimiter,
                                    std::optional<int32_t> limit);

int32_t byte_count(std::string_view b);
std::string right_bytes(std::string_view b, int32_t n);
std::string zero_bytes(int32_t n);
std::string replace_bytes(std::string_view b, std::string_view old,
                          std::optional<std::string_view> replacement, std::optional<int32_t> start,
                          std::optional<int32_t> limit);
std::string bytes_to_text(std::string_view b);

std::string text_between(std::string_view text, std::string_view start_marker,
                         std::string_view end_marker);
int32_t count_occurrences(std::string_view text, std::string_view needle, bool ignore_case);

std::string directory_of(std::string_view path, char separator);

}  // namespace varnel::model
