#ifndef VARNO_METHODS_SQP_SQP_REPORT_H
#define VARNO_METHODS_SQP_SQP_REPORT_H

// Every line of the SQP solver's text report, written with libf2c's formatted sequential
// output to a unit the caller has connected. Each function is one formatted write.
namespace varno {
namespace sqp_report {

void header(int iout,
            int n,
            int m,
            int me,
            int mode,
            double acc,
            double accqp,
            double stpmin,
            int maxfun,
            int maxNm,
            int maxit,
            int iprint);

// " *** ERROR 6/9: Wrong input parameter NAME: " with an integer or a real value.
void wrongParameter(int iout, int code, const char* name, int value);
void wrongParameter(int iout, int code, const char* name, double value);
void shortWorkArray(int iout, int required);
void shortIntegerWorkArray(int iout);
void shortActiveArray(int iout, int required);
void startViolatesBound(int iout, int index);

void iteration(int iout, int iter, double f, const double* x, int n);
void multipliers(int iout, const double* v, int count);
void constraints(int iout, const double* g, int m);
void deltaSubproblem(int iout, double delta, double rho);
void fallbackWarning(int iout);
// The quasi-Newton matrix had lost its positive definiteness and starts again as scale * I.
void hessianReset(int iout, double scale);
void violationAndActive(int iout, double scv, int nac);
void optimality(int iout, double kkt, double nlg);
void penalties(int iout, double dbd, const double* r, int count);
void descent(int iout, double dlp);
void lineSearchTrial(int iout, int step, double alpha, double phi);
void lineSearchSuccess(int iout, int steps, double alpha);

void iterationLimit(int iout);
void notProfitable(int iout, double dlp);
void lineSearchError(int iout);
void qpWorkSpace(int iout);
void zeroDirectionInfeasible(int iout);
void qpDivisionByZero(int iout);
void qpInternalError(int iout, int status);

// The final analysis: the heading of the last or the best iterate, its blocks, the counters.
void lastIterateHeading(int iout);
void bestIterateHeading(int iout, int bestIteration);
void finalBlocks(int iout,
                 double f,
                 const double* x,
                 int n,
                 const double* u,
                 int mn2,
                 const double* g,
                 int m,
                 const double* xlDistance,
                 const double* xuDistance);
void counters(int iout, int nfunc, int ngrad, int nql);

}  // namespace sqp_report
}  // namespace varno

#endif
