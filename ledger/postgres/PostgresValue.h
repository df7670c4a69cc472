#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One value sent with a statement as a parameter, never as part of its text:
// a number in decimal, a text, bytes as they are (for bytea columns), or an
// array of one of these in PostgreSQL's binary form, so that one statement
// takes every line of an order, however many there are.
struct PostgresValue {
    std::string content;
    bool binary = false;

    static PostgresValue number(std::int64_t value) { return {std::to_string(value), false}; }
    static PostgresValue text(std::string value) { return {std::move(value), false}; }
    static PostgresValue bytes(std::string value) { return {std::move(value), true}; }

    // A bigint[], a text[] and a bytea[].
    static PostgresValue numbers(const std::vector<std::int64_t> &values);
    static PostgresValue texts(const std::vector<std::string> &values);
    static PostgresValue byteStrings(const std::vector<std::string> &values);
};
