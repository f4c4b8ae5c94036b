// Internals of the SVG renderer that tests reach directly: its escaping and number formatting
// live in the SVG writer that every layout shares.
#pragma once

#include "lib/render/svg_writer.hpp"
