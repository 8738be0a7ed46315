#pragma once
// Sizes from what a file, a session or a caller claims: a product of sizes
// that would wrap is caught here instead of reaching an allocation or an
// offset.
#include <QtGlobal>

#include <initializer_list>

// The product of the factors, or -1 when a factor is negative or the product
// does not fit in 63 bits.
inline qint64 checkedProduct(std::initializer_list<qint64> factors)
{
    qint64 product = 1;
    for (qint64 f : factors)
        if (f < 0 || __builtin_mul_overflow(product, f, &product))
            return -1;
    return product;
}
