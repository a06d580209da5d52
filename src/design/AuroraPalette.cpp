#include "design/AuroraPalette.h"

#include <numbers>

namespace lq {

using ui::Color;
using ui::GradientStop;

const std::vector<GradientStop>& auroraDarkGradientStops()
{
    static const std::vector<GradientStop> stops{
        {Color::sRGB(1.0, 0.541, 0.361), 0},    {Color::sRGB(0.965, 0.361, 0.659), 0.18},
        {Color::sRGB(0.616, 0.424, 1.0), 0.45}, {Color::sRGB(0.302, 0.553, 1.0), 0.72},
        {Color::sRGB(0.271, 0.847, 0.91), 0.9}, {Color::sRGB(1.0, 0.541, 0.361), 1.0},
    };
    return stops;
}

const std::vector<GradientStop>& auroraLightGradientStops()
{
    static const std::vector<GradientStop> stops{
        {Color::sRGB(0.949, 0.439, 0.239), 0},   {Color::sRGB(0.871, 0.239, 0.549), 0.18},
        {Color::sRGB(0.486, 0.302, 0.91), 0.45}, {Color::sRGB(0.18, 0.435, 0.902), 0.72},
        {Color::sRGB(0.122, 0.686, 0.761), 0.9}, {Color::sRGB(0.949, 0.439, 0.239), 1.0},
    };
    return stops;
}

const std::vector<GradientStop>& auroraGradientStops(ui::ColorScheme scheme)
{
    return scheme == ui::ColorScheme::dark ? auroraDarkGradientStops() : auroraLightGradientStops();
}

ui::AngularGradient rimAngularGradient(double startAngle, ui::ColorScheme scheme)
{
    const double degrees = startAngle * 180.0 / std::numbers::pi;
    return {ui::Gradient{auroraGradientStops(scheme)}, ui::UnitPoint::center(), degrees, degrees + 360.0};
}

} // namespace lq
