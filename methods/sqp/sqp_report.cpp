/*
 * Formats the progress, warning and error messages of an SQP run and writes them to a Fortran unit
 * through libf2c. The functions build a temporary Write, which opens a formatted write, feeds it
 * values in the order of the format's descriptors, and closes it at the end of the statement.
 * libf2c keeps the write in progress in process-wide state, so two Write objects must not be alive
 * at once and concurrent reports would mix. The report level is printed but not tested here, so
 * the caller chooses which functions to call.
 */
#include "methods/sqp/sqp_report.h"

#include <string>

#include "framework/f2c_io.h"

namespace varno {
namespace sqp_report {

namespace {

// One formatted sequential write: begin with the unit and format, then the values in order.
// The write is ended by the destructor, so every value list is one record group.
class Write {
   public:
    // Only the pointer to the format is kept, so the text must live until the destructor has run.
    Write(int iout, const char* format) {
        // With cierr at 0 libf2c ends the program on an output error instead of returning a
        // status, which is why the return values are not looked at.
        control_.cierr = 0;
        control_.ciunit = iout;
        control_.ciend = 0;
        control_.cifmt = const_cast<char*>(format);
        control_.cirec = 0;
        s_wsfe(&control_);
    }
    // Ending the write puts out the remaining literal text up to the next descriptor that needs a
    // value, and completes the record. A message without values is therefore finished here.
    ~Write() { e_wsfe(); }
    // A copy would end the same write a second time in its destructor.
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;

    // Returning the object itself lets values be chained in one expression; the temporary then
    // lives until the semicolon.
    Write& integer(int value) {
        ::integer v = value;
        ftnint one = 1;
        // libf2c receives bare bytes and a length, and the format descriptor decides how they are
        // read. An integer sent to a d field, or a real to an i field, compiles but prints
        // nonsense.
        do_fio(&one, reinterpret_cast<char*>(&v), sizeof(v));
        return *this;
    }
    Write& real(double value) {
        doublereal v = value;
        ftnint one = 1;
        do_fio(&one, reinterpret_cast<char*>(&v), sizeof(v));
        return *this;
    }
    Write& reals(const double* values, int count) {
        // An empty vector sends no item, yet the title in front of the first number descriptor is
        // still written.
        if (count <= 0) return *this;
        ftnint number = count;
        // The length passed is that of one element, not of the whole array; number carries the
        // element count.
        do_fio(&number, reinterpret_cast<char*>(const_cast<double*>(values)), sizeof(doublereal));
        return *this;
    }

   private:
    // A member rather than a local of the constructor, because libf2c goes on using the control
    // block by pointer until the write ends.
    cilist control_;
};

// The vector blocks: a title line, then four values per line, each line after 9 blanks.
void vectorBlock(int iout, const char* format, const double* values, int count) {
    // When values remain at the end of the format, Fortran starts a new record and repeats only
    // the last parenthesised group. Ten values thus give lines of 4, 4 and 2 under a single title.
    Write(iout, format).reals(values, count);
}

}  // namespace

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
            int iprint) {
    Write(iout,
          "(////,4x,'------------------------------------------------------------','--------',/,"
          "5x,'START OF THE SEQUENTIAL QUADRATIC PROGRAMMING ALGORITHM',/,4x,"
          "'------------------------------------------------------------','--------')");
    // The eleven values must follow the descriptors: four integers, three reals, four integers. A
    // new parameter needs its descriptor and its call at the same position.
    Write(iout,
          "(/,5x,'Parameters:',/,8x,'N      =',i5,/,8x,'M      =',i5,/,8x,'ME     =',i5,/,8x,"
          "'MODE   =',i5,/,8x,'ACC    =',d13.4,/,8x,'ACCQP  =',d13.4,/,8x,'STPMIN =',d13.4,/,"
          "8x,'MAXFUN =',i5,/,8x,'MAX_NM =',i5,/,8x,'MAXIT  =',i5,/,8x,'IPRINT =',i5)")
        .integer(n)
        .integer(m)
        .integer(me)
        .integer(mode)
        .real(acc)
        .real(accqp)
        .real(stpmin)
        .integer(maxfun)
        .integer(maxNm)
        .integer(maxit)
        .integer(iprint);
}

namespace {
std::string wrongParameterFormat(int code, const char* name, const char* field) {
    // The name goes inside a quoted Fortran literal, so it must not contain an apostrophe. Code 6,
    // name N and field i5 give (8x,' *** ERROR 6: Wrong input parameter N: ',i5,/), where the
    // closing slash leaves a blank line after the message.
    return std::string("(8x,' *** ERROR ") + std::to_string(code) + ": Wrong input parameter " +
           name + ": '," + field + ",/)";
}
}  // namespace

void wrongParameter(int iout, int code, const char* name, int value) {
    // Held in a named local so that the characters outlast the Write that points to them.
    const std::string format = wrongParameterFormat(code, name, "i5");
    Write(iout, format.c_str()).integer(value);
}

void wrongParameter(int iout, int code, const char* name, double value) {
    const std::string format = wrongParameterFormat(code, name, "d13.4");
    Write(iout, format.c_str()).real(value);
}

void shortWorkArray(int iout, int required) {
    Write(iout, "(8x,' *** ERROR 5: Length of WA too short, should be at ','least',i10)")
        .integer(required);
}

void shortIntegerWorkArray(int iout) {
    Write(iout, "(8x,' *** ERROR 5: Length of KWA too short, should be at ','least 10')");
}

void shortActiveArray(int iout, int required) {
    Write(iout, "(8x,' *** ERROR 5: Length of ACTIVE too short, should ','be at least',i8)")
        .integer(required);
}

void startViolatesBound(int iout, int index) {
    // The index is printed as passed; a caller counting from 0 has to add 1 to match the 1-based
    // numbering of the interface.
    Write(iout, "(8x,' *** ERROR 8: Starting value no. ',i5,' violates ','bound')").integer(index);
}

void iteration(int iout, int iter, double f, const double* x, int n) {
    // The iteration number, F and the vector share one write. Long vectors repeat only the final
    // group, so the headings appear once.
    Write(iout,
          "(//5x,'Iteration',i5,//8x,'Function value:  F(X) =',d16.8,/8x,'Variable:  X =',/,"
          "(9x,4d16.8))")
        .integer(iter)
        .real(f)
        .reals(x, n);
}

void multipliers(int iout, const double* v, int count) {
    vectorBlock(iout, "(8x,'Multipliers:  U =',/,(9x,4d16.8))", v, count);
}

void constraints(int iout, const double* g, int m) {
    // With m = 0 the title is still printed, as there is no test here like the one in finalBlocks.
    vectorBlock(iout, "(8x,'Constraints: G(X) =',/,(9x,4d16.8))", g, m);
}

void deltaSubproblem(int iout, double delta, double rho) {
    Write(iout, "(8x,'Additional variable to prevent inconsistency:','  DELTA =',d13.4)")
        .real(delta);
    Write(iout, "(8x,'Penalty parameter for DELTA:  RHO =',d13.4)").real(rho);
}

void fallbackWarning(int iout) {
    Write(iout, "(8x,' *** WARNING: Augmented Lagrangian search direction')");
}

void hessianReset(int iout, double scale) {
    Write(iout,
          "(8x,' *** WARNING: Quasi-Newton matrix reset to a multiple of the identity:',d13.4)")
        .real(scale);
}

void violationAndActive(int iout, double scv, int nac) {
    Write(iout, "(8x,'Sum of constraint violations:',20x,'SCV =',d13.4)").real(scv);
    // The i4 field holds up to 9999; Fortran fills a field with asterisks when a number is too
    // wide for it.
    Write(iout, "(8x,'Number of active constraints:',20x,'NAC =',i4)").integer(nac);
}

void optimality(int iout, double kkt, double nlg) {
    Write(iout, "(8x,'Karush-Kuhn-Tucker optimality condition:',9x,'KKT =',d13.4)").real(kkt);
    Write(iout, "(8x,'Norm of Lagrangian gradient:',21x,'NLG =',d13.4)").real(nlg);
}

void penalties(int iout, double dbd, const double* r, int count) {
    Write(iout, "(8x,'Product of search direction with BFGS matrix: ','   DBD =',d13.4)").real(dbd);
    vectorBlock(iout, "(8x,'Penalty parameter:  R =',/,(9x,4d16.8))", r, count);
}

void descent(int iout, double dlp) {
    Write(iout, "(8x,'Product of Lag-gradient with ','search direction:   DLP =',d13.4)").real(dlp);
}

void lineSearchTrial(int iout, int step, double alpha, double phi) {
    // Both reals show two significant digits. The g field uses plain decimals for magnitudes from
    // 0.1 to about 100 and an exponent otherwise, so close merit values can look equal in the
    // report.
    Write(iout, "(8x,'Line search',i3,': ALPHA =',d9.2,', merit function FCT = ',g9.2)")
        .integer(step)
        .real(alpha)
        .real(phi);
}

void lineSearchSuccess(int iout, int steps, double alpha) {
    // The one-step text states ALPHA = 1 as a fixed literal and ignores alpha, so a count of 1
    // must be passed only when the full step was taken.
    if (steps == 1) {
        Write(iout, "(8x,'Line search successful after one step:  ALPHA = 1')");
        return;
    }
    Write(iout, "(8x,'Line search successful after',i3,' steps:','  ALPHA =',d13.4)")
        .integer(steps)
        .real(alpha);
}

void iterationLimit(int iout) { Write(iout, "(8x,' *** ERROR 1: More than MAXIT iterations')"); }

void notProfitable(int iout, double dlp) {
    Write(iout, "(8x,' *** ERROR 2: Search direction not profitable:  ','DPHI*P =',d13.4)")
        .real(dlp);
}

void lineSearchError(int iout) {
    Write(iout, "(8x,' *** ERROR 4: Error in line search, e.g., more than',' MAXIT iterations ')");
}

void qpWorkSpace(int iout) {
    Write(iout,
          "(8x,' *** ERROR 5: Insufficient working space for QPSOLVE.',/,8x,"
          "'              Either LKWA or LWA to small',i5)");
}

void zeroDirectionInfeasible(int iout) {
    Write(iout, "(8x,' *** ERROR 7: Underflow in D(T)*B*D ','and infeasible iterate')");
}

void qpDivisionByZero(int iout) {
    Write(iout, "(8x,' *** ERROR 10: Internal inconsistency in QL,',' division by zero')");
}

// Prints the subproblem solver's own status in place of a numbered error of this report.
void qpInternalError(int iout, int status) {
    Write(iout, "(8x,' *** ERROR: Internal error in QL, IFAIL(QL) =',i5)").integer(status);
}

void lastIterateHeading(int iout) {
    Write(iout, "(//,5x,' --- Final Convergence Analysis at Last Iterate ','---',/)");
}

// Used instead of lastIterateHeading when the analysis describes an earlier iterate, whose number
// is added below the heading.
void bestIterateHeading(int iout, int bestIteration) {
    Write(iout, "(//,5x,' --- Final Convergence Analysis at Best Iterate ','---',/)");
    Write(iout, "(8x,'Best result at iteration:      ITER  =',i5)").integer(bestIteration);
}

// The distance arrays are printed as given, with no arithmetic here. By the labels they hold XL-X
// and XU-X, so inside the bounds the first is at most 0 and the second at least 0.
void finalBlocks(int iout,
                 double f,
                 const double* x,
                 int n,
                 const double* u,
                 int mn2,
                 const double* g,
                 int m,
                 const double* xlDistance,
                 const double* xuDistance) {
    Write(iout, "(8x,'Objective function value:      F(X)  =',d16.8)").real(f);
    vectorBlock(iout, "(8x,'Approximation of solution:     X     =',/,(9x,4d16.8))", x, n);
    vectorBlock(iout, "(8x,'Approximation of multipliers:  U     =',/,(9x,4d16.8))", u, mn2);
    // Skipped for an unconstrained problem, since vectorBlock would otherwise print a title with
    // no values.
    if (m > 0) {
        vectorBlock(iout, "(8x,'Constraint values:             G(X)  =',/,(9x,4d16.8))", g, m);
    }
    vectorBlock(iout, "(8x,'Distance from lower bound:     XL-X  =',/,(9x,4d16.8))", xlDistance, n);
    vectorBlock(iout, "(8x,'Distance from upper bound:     XU-X  =',/,(9x,4d16.8))", xuDistance, n);
}

void counters(int iout, int nfunc, int ngrad, int nql) {
    Write(iout, "(8x,'Number of function calls:      NFUNC =',i5)").integer(nfunc);
    Write(iout, "(8x,'Number of gradient calls:      NGRAD =',i5)").integer(ngrad);
    // The three trailing slashes leave blank lines that set the report off from later output on
    // the unit, so this belongs last.
    Write(iout, "(8x,'Number of calls of QP solver:  NQL   =',i5,///)").integer(nql);
}

}  // namespace sqp_report
}  // namespace varno
