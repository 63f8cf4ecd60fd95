// Which code runs the work that plants stepped together share (model/
// batch.h): plain C++ that every platform builds, or vector instructions
// where the processor has them. Both give the same bits: a vector lane
// computes exactly what the plain code does, operation for operation.
#pragma once

namespace plant {

enum class LaneCode { portable, wide };

}  // namespace plant
