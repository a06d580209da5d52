#pragma once
// Per-pixel colour effects, run on the CPU. A shader function is registered by name in a shader
// library (the application's default library, or one of its own); a Shader is a call of it with
// arguments; view.colorEffect(shader) runs it over the pixels the view draws. The function sees
// every pixel of the rows it covers as premultiplied ARGB together with the pixel's position in
// the view's points, and writes the new colour.
//
// Work is limited to where the effect is needed: a function may declare its coverage (the parts of
// the view it changes, for the given size and arguments); pixels outside keep the content's
// colour and cost nothing. A rim along a card's outline covers four bands, not the whole card.
//
// Before use, a shader is compiled: the library must hold the function, the function must serve
// the usage (colour effect), and the arguments must match its parameters in number and type.
// Compiling reports what failed as a value; callers fall back to another drawing.

#include "base/Task.h"
#include "ui/Color.h"
#include "ui/Geometry.h"

#include <QRgb>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace lq::ui {

struct ShaderArgument {
    enum class Type : std::uint8_t { float1, float2, color };
    Type type = Type::float1;
    std::array<float, 4> value{};

    static ShaderArgument float1(double v) { return {Type::float1, {float(v), 0, 0, 0}}; }
    static ShaderArgument float2(double x, double y) { return {Type::float2, {float(x), float(y), 0, 0}}; }
    static ShaderArgument color(RGBA c) { return {Type::color, {c.r, c.g, c.b, c.a}}; }
};

/// A run of pixels of one row, handed to a colour-effect function.
struct ColorEffectSpan {
    double y = 0;        // the row's centre, in the view's points
    double x = 0;        // the first pixel's centre, in points
    double dx = 1;       // points from one pixel centre to the next
    int count = 0;
    QRgb* pixels = nullptr; // premultiplied ARGB, read and written in place
    std::span<const ShaderArgument> arguments;
};

enum class ShaderUsage : std::uint8_t { colorEffect };

struct ShaderFunction {
    QString name;
    std::vector<ShaderArgument::Type> parameters;
    /// The colour effect (absent: the function does not serve as one).
    std::function<void(const ColorEffectSpan&)> colorEffect;
    /// The rectangles (in the view's points) the effect changes; absent: the whole view.
    std::function<std::vector<QRectF>(QSizeF size, std::span<const ShaderArgument> arguments)> coverage;
};

struct ShaderError {
    enum class Kind : std::uint8_t { functionNotFound, unsupportedUsage, argumentMismatch };
    Kind kind;
    QString description;
};

class ShaderLibrary {
public:
    /// The application's library (process-wide; used on the main thread).
    static ShaderLibrary& defaultLibrary();

    /// Adds (or replaces) a function.
    void add(ShaderFunction function);
    const ShaderFunction* function(const QString& name) const;

private:
    std::map<QString, ShaderFunction> functions_;
};

class Shader {
public:
    Shader(const ShaderLibrary& library, QString name, std::vector<ShaderArgument> arguments);

    const QString& name() const { return name_; }
    const std::vector<ShaderArgument>& arguments() const { return arguments_; }
    /// The function, when the shader compiles for `usage`.
    const ShaderFunction* function(ShaderUsage usage = ShaderUsage::colorEffect) const;

    /// Checks that the shader can run as `usage`; absent on success.
    std::optional<ShaderError> compile(ShaderUsage usage) const;
    /// The same check, completing on a later turn of the main thread (as the platform compiles
    /// ahead of use while drawing goes on).
    Task<std::optional<ShaderError>> compileAsync(ShaderUsage usage) const;

private:
    const ShaderLibrary* library_;
    QString name_;
    std::vector<ShaderArgument> arguments_;
};

/// The four bands (in points) around the outline of `rect` that reach `inward` inside it and
/// `outward` beyond it, corners (of `cornerRadius`) included: the coverage of an edge effect.
std::vector<QRectF> outlineBands(const QRectF& rect, double cornerRadius, double inward, double outward);

} // namespace lq::ui
