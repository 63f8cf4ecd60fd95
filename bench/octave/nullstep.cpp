// nullstep: the baseline of the gateway benchmark. Takes the seven inputs
// of plantstep (1, 1, 50, 41, 12, 1 and 869 doubles) and returns five new
// columns of plantstep's sizes (50, 50, 41, 12, 869), created and filled by
// memcpy from the inputs, with no model in between. What plantstep costs
// above this is the model step and the gateway's own copies and checks.
#include <cstring>

#include "mex.h"

namespace {

double deriv[50];  // stands for plantstep's persistent derivative buffer

mxArray* column_from(const double* data, std::size_t n) {
  mxArray* a = mxCreateDoubleMatrix(n, 1, mxREAL);
  std::memcpy(mxGetPr(a), data, n * sizeof(double));
  return a;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  static const std::size_t in_sizes[7] = {1, 1, 50, 41, 12, 1, 869};
  if (nrhs != 7) mexErrMsgIdAndTxt("nullstep:nargin", "nullstep takes the 7 inputs of plantstep");
  for (int k = 0; k < 7; ++k)
    if (!mxIsDouble(prhs[k]) || mxGetNumberOfElements(prhs[k]) < in_sizes[k])
      mexErrMsgIdAndTxt("nullstep:input", "nullstep: input %d is not a long enough double array", k + 1);
  if (nlhs > 5) mexErrMsgIdAndTxt("nullstep:nargout", "nullstep returns at most 5 outputs");

  const int outputs = nlhs > 0 ? nlhs : 1;
  plhs[0] = column_from(mxGetPr(prhs[2]), 50);
  if (outputs > 1) plhs[1] = column_from(deriv, 50);
  if (outputs > 2) plhs[2] = column_from(mxGetPr(prhs[3]), 41);
  if (outputs > 3) plhs[3] = column_from(mxGetPr(prhs[4]), 12);
  if (outputs > 4) plhs[4] = column_from(mxGetPr(prhs[6]), 869);
}
