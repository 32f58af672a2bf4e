#pragma once

// Placeholder: filled in by the engine work.
class EncoderChoice {
};
