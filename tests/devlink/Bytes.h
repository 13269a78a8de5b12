#pragma once

#include <QByteArray>

#include <initializer_list>

// A byte array from byte values, for tables of bytes on the wire.
inline QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}
