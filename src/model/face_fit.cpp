/*
 * Small dense fits in double. fit_circle and nearest_point sum least-squares normal equations into
 * a 3x3 matrix and solve it with solve3, whose tolerance decides when a fit is refused.
 * least_spread forms a scatter matrix and takes its least eigenvector by Jacobi rotations. Each
 * function works on local copies about a shifted origin and keeps no state between calls.
 */
#include "model/face_fit.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace tubewrap {

namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// Solves m x = b by Gaussian elimination with partial pivoting; false
// where m is singular to within `least` of its largest pivot.
bool solve3(Matrix3 m, std::array<double, 3> b, std::array<double, 3>& x, double least) {
    // The tolerance is relative to the largest entry, so an all-zero matrix is refused before any
    // division.
    double scale = 0;
    for (const auto& row : m) {
        for (const double e : row) {
            scale = std::max(scale, std::fabs(e));
        }
    }
    if (scale == 0) {
        return false;
    }
    for (std::size_t c = 0; c < 3; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < 3; ++r) {
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) {
                pivot = r;
            }
        }
        // For example, with least 1e-14 and a largest entry of 4, a pivot of 4e-14 or less counts
        // as singular.
        if (std::fabs(m[pivot][c]) <= least * scale) {
            return false;
        }
        std::swap(m[c], m[pivot]);
        std::swap(b[c], b[pivot]);
        for (std::size_t r = c + 1; r < 3; ++r) {
            const double f = m[r][c] / m[c][c];
            for (std::size_t k = c; k < 3; ++k) {
                m[r][k] -= f * m[c][k];
            }
            b[r] -= f * b[c];
        }
    }
    // Back substitution from the last row up. Each x[k] with k above c is already set when it is
    // read. The countdown is written as c-- > 0 because an unsigned index cannot pass below zero.
    for (std::size_t c = 3; c-- > 0;) {
        double s = b[c];
        for (std::size_t k = c + 1; k < 3; ++k) {
            s -= m[c][k] * x[k];
        }
        x[c] = s / m[c][c];
    }
    return true;
}

// The eigenvector of the least eigenvalue of a symmetric matrix, by
// Jacobi rotations.
Vector3 least_eigenvector(Matrix3 a) {
    // The columns of v accumulate the rotations and end as the eigenvectors.
    Matrix3 v{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // The loop stops once the off-diagonal is exactly zero, or after 50 sweeps.
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (off == 0) {
            break;
        }
        for (std::size_t p = 0; p < 2; ++p) {
            for (std::size_t q = p + 1; q < 3; ++q) {
                if (a[p][q] == 0) {
                    continue;
                }
                // t is the smaller root of t^2 + 2 theta t - 1 = 0. The rotation is therefore at
                // most 45 degrees, and it zeroes a[p][q].
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1);
                const double s = t * c;
                for (std::size_t k = 0; k < 3; ++k) { // a = J^T a J
                    const double akp = a[k][p];
                    const double akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (std::size_t k = 0; k < 3; ++k) {
                    const double apk = a[p][k];
                    const double aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (std::size_t k = 0; k < 3; ++k) {
                    const double vkp = v[k][p];
                    const double vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    // The diagonal now holds the eigenvalues, and the least one picks its column of v.
    std::size_t least = 0;
    for (std::size_t i = 1; i < 3; ++i) {
        if (a[i][i] < a[least][least]) {
            least = i;
        }
    }
    return unit({v[0][least], v[1][least], v[2][least]});
}

} // namespace

Circle fit_circle(const std::vector<std::array<double, 2>>& points) {
    Circle circle;
    // Fewer than three points return found false.
    if (points.size() < 3) {
        return circle;
    }
    // 1. About the points' mean, for conditioning.
    double mx = 0, my = 0;
    for (const auto& p : points) {
        mx += p[0];
        my += p[1];
    }
    mx /= static_cast<double>(points.size());
    my /= static_cast<double>(points.size());
    // 2. The algebraic fit: x^2 + y^2 + D x + E y + F = 0 by least squares.
    Matrix3 m{};
    std::array<double, 3> b{};
    for (const auto& p : points) {
        const double x = p[0] - mx;
        const double y = p[1] - my;
        const double row[3] = {x, y, 1};
        // Each point contributes x D + y E + F = -(x^2 + y^2). The sums form the normal equations
        // for D, E and F.
        const double rhs = -(x * x + y * y);
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) {
                m[i][j] += row[i] * row[j];
            }
            b[i] += row[i] * rhs;
        }
    }
    std::array<double, 3> s{};
    if (!solve3(m, b, s, 1e-14)) {
        return circle;
    }
    // The centre is (-D/2, -E/2) and r^2 = cx^2 + cy^2 - F. For example, D = -2, E = 0, F = -3
    // gives centre (1, 0) and r2 = 4.
    double cx = -s[0] / 2;
    double cy = -s[1] / 2;
    const double r2 = cx * cx + cy * cy - s[2];
    // Written negated, so a NaN is refused as well as r2 <= 0.
    if (!(r2 > 0)) {
        return circle;
    }
    // 3. Refined on the distances themselves (Gauss-Newton on the centre,
    // the radius their mean), which the algebraic fit only approaches.
    // With n the unit vector from the centre to a point and d its
    // distance, the residual d - mean(d) moves by -(n - mean(n)) with the
    // centre; one pass sums what the normal equations need.
    const auto count = static_cast<double>(points.size());
    double r = std::sqrt(r2);
    for (int step = 0; step < 8; ++step) {
        double sd = 0, snx = 0, sny = 0, sxx = 0, sxy = 0, syy = 0, sxd = 0, syd = 0;
        for (const auto& p : points) {
            const double dx = p[0] - mx - cx;
            const double dy = p[1] - my - cy;
            const double d = planar_length(dx, dy);
            // A point exactly at the centre has no direction and is skipped.
            if (d == 0) {
                continue;
            }
            const double nx = dx / d;
            const double ny = dy / d;
            sd += d;
            snx += nx;
            sny += ny;
            sxx += nx * nx;
            sxy += nx * ny;
            syy += ny * ny;
            sxd += nx * d;
            syd += ny * d;
        }
        // The radius is the mean distance, which is the best radius for a fixed centre.
        r = sd / count;
        // The j terms are the entries of J^T J with the means taken out. The g terms are the
        // gradient of the residuals.
        const double jxx = sxx - snx * snx / count;
        const double jxy = sxy - snx * sny / count;
        const double jyy = syy - sny * sny / count;
        const double gx = -(sxd - snx * r);
        const double gy = -(syd - sny * r);
        const double det = jxx * jyy - jxy * jxy;
        // Negated, so a NaN determinant also stops.
        if (!(std::fabs(det) > 1e-300)) {
            break;
        }
        // Cramer's rule on the 2x2 system gives the Gauss-Newton step for the centre.
        const double sx = -(jyy * gx - jxy * gy) / det;
        const double sy = -(jxx * gy - jxy * gx) / det;
        cx += sx;
        cy += sy;
        // The loop stops once the step falls below 1e-15 of the radius, or after 8 steps.
        if (planar_length(sx, sy) <= 1e-15 * r) {
            break;
        }
    }
    // Shifted back from the mean to the input's coordinates.
    circle = {cx + mx, cy + my, r, true};
    return circle;
}

bool nearest_point(const std::vector<Line>& lines, Vector3& point) {
    // At least two lines are needed to meet.
    if (lines.size() < 2) {
        return false;
    }
    // About the first line's point, for conditioning.
    const Vector3 o = lines.front().point;
    Matrix3 m{};
    std::array<double, 3> b{};
    for (const Line& line : lines) {
        const double e[3] = {line.direction.x, line.direction.y, line.direction.z};
        const Vector3 a = line.point - o;
        const double ac[3] = {a.x, a.y, a.z};
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) {
                // I - e e^T projects across the line and assumes e is unit. Summing these
                // projections gives the normal equations for the point with the least squared
                // distance to all the lines.
                const double p = (i == j ? 1.0 : 0.0) - e[i] * e[j];
                m[i][j] += p;
                b[i] += p * ac[j];
            }
        }
    }
    std::array<double, 3> x{};
    // Lines near parallel leave the point along them undefined.
    if (!solve3(m, b, x, 1e-6)) {
        return false;
    }
    point = o + Vector3{x[0], x[1], x[2]};
    return true;
}

Vector3 least_spread(const std::vector<Vector3>& v) {
    Vector3 mean;
    for (const Vector3& e : v) {
        mean = mean + e;
    }
    mean = (1.0 / static_cast<double>(v.size())) * mean;
    // The scatter matrix about the mean: its least eigenvector is the normal of the plane the
    // vectors lie nearest.
    Matrix3 m{};
    for (const Vector3& e : v) {
        const Vector3 d = e - mean;
        const double c[3] = {d.x, d.y, d.z};
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) {
                m[i][j] += c[i] * c[j];
            }
        }
    }
    return least_eigenvector(m);
}

void square_basis(const Vector3& d, Vector3& u, Vector3& v) {
    // Across from the axis d is least along, so the cross is well sized.
    const Vector3 other = std::fabs(d.x) <= std::fabs(d.y) && std::fabs(d.x) <= std::fabs(d.z)
                              ? Vector3{1, 0, 0}
                          : std::fabs(d.y) <= std::fabs(d.z) ? Vector3{0, 1, 0}
                                                             : Vector3{0, 0, 1};
    // For unit d, the least component is at most 1/sqrt(3), so the cross product has a length of
    // at least sqrt(2/3).
    u = unit(cross(other, d));
    // d and u are square unit vectors, so this cross is already unit, and u x v = d.
    v = cross(d, u);
}

} // namespace tubewrap
