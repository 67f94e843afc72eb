#pragma once

#include <random>

// Every random draw of the program comes from here, so tests can fix the draw.
class RandomGenerator {
  public:
    virtual ~RandomGenerator() = default;
    // A number in [0, 1), in single precision like the draws that use it.
    virtual float rnd() = 0;
};

class SystemRandom : public RandomGenerator {
  public:
    SystemRandom() : engine_(std::random_device{}()) {}
    // The same draws every run: for tests and benchmarks.
    explicit SystemRandom(unsigned seed) : engine_(seed) {}
    float rnd() override {
        // Drawn in double and narrowed; a value that rounds up to 1 is drawn again.
        for (;;) {
            const float value = static_cast<float>(dist_(engine_));
            if (value < 1.0f)
                return value;
        }
    }

  private:
    std::mt19937 engine_;
    std::uniform_real_distribution<double> dist_{0.0, 1.0};
};
