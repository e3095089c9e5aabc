// Tensors.h - everything about site objects: the nesting classes and their
// traits (Tensor_class.h), arithmetic (Tensor_arith.h), index-level trace and
// peek (Tensor_index.h) and lane extract/merge (Tensor_extract_merge.h).
#pragma once

#include "simd/Tessel_vector_types.h"
#include "tensors/Tensor_class.h"
#include "tensors/Tensor_arith.h"
#include "tensors/Tensor_index.h"
#include "tensors/Tensor_extract_merge.h"
