#ifndef VARNO_METHODS_ARM_MODELTAYLOR_H
#define VARNO_METHODS_ARM_MODELTAYLOR_H

// Polynomial response model of first or second order in the normalized design coordinates,
// fitted by least squares to evaluated points, separately for every response. The fit is done
// once by the constructor; predictions then cost one basis evaluation and p multiplications
// per response.
//
// Basis order for a point x = (x0, ..., x(n-1)): 1; x0, ..., x(n-1); for order 2 also the
// products xi*xj for i = 0 .. n-1 and j = i .. n-1 (x0*x0, x0*x1, ..., x(n-1)*x(n-1)).
class ModelTaylor {
   public:
    // points: numberOfPoints rows of n coordinates; values and statuses: numberOfPoints rows
    // of numberOfResponses entries, status 0 marking a usable value. Each response is fitted
    // over its own usable points; with fewer points than terms, or dependent basis columns,
    // the fit is the least-squares solution of minimum norm; without usable points the
    // response is modelled as 0. Nothing of the arguments is kept.
    ModelTaylor(const int& numberOfVariables,
                const int& numberOfResponses,
                const int& numberOfPoints,
                double** points,
                double** values,
                unsigned char** statuses,
                const int& order);
    virtual ~ModelTaylor();

    ModelTaylor(const ModelTaylor&) = delete;
    ModelTaylor& operator=(const ModelTaylor&) = delete;

    // Writes the basis values of x into out (getNumberOfTerms() entries).
    void computeBasis(const double* x, double* out) const;
    // Writes the predicted value of every response at x into out. Allocates nothing.
    void predict(const double* x, double* out);

    int getNumberOfTerms() const { return numberOfTerms; }
    // Coefficients of response r, in basis order.
    const double* getCoefficients(int r) const { return coefficients[r]; }
    // Singular values that did not converge during construction, summed over the responses.
    int getNumberOfUnconvergedValues() const { return unconvergedValues; }

   private:
    void fit(int numberOfPoints, double** points, double** values, unsigned char** statuses);

    int numberOfVariables;
    int numberOfResponses;
    int order;
    int numberOfTerms;
    double** coefficients;  // numberOfResponses rows of numberOfTerms
    double* basis;          // scratch for one basis vector
    int unconvergedValues = 0;
};

#endif
