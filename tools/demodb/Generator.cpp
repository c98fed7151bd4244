/*
 * Fabricates payroll data for a few invented companies over two consecutive years and streams it
 * table by table into a RowSink. Fixed catalogues go out first, then employees and contracts are
 * drawn into memory, and last each contract is played against its company's payroll runs to give
 * accumulated rows, sorted and numbered before writing. Employees, run lists and contract payrolls
 * each draw from their own Random, seeded by identity, so a larger scale adds employees without
 * changing the earlier ones. The order of draws is part of the output: one more draw shifts what
 * follows it in that stream.
 */
#include "Generator.h"
#include "Calendar.h"
#include "Random.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <span>
#include <string_view>

namespace demodb {
namespace {

// CHAR(1) columns are handed over as views into this table, so no row owns a tiny string.
std::string_view OneChar(char c)
{
    // Filled once, on the first call. Being static, it outlives the rows, so the views stay valid
    // until the program ends.
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[static_cast<size_t>(i)] = static_cast<char>(i);
        return t;
    }();
    // The cast matters where char is signed: a byte above 127 would otherwise become a negative
    // index.
    return {&table[static_cast<unsigned char>(c)], 1};
}

// Rounds a / b to the nearest integer, halves away from zero (b > 0).
constexpr int64_t RoundDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

// ---------------------------------------------------------------------------------------------
// Catalogues

enum class Freq { Biweekly, Monthly };

// The codes must run from 1 without gaps, because CompanyPlan::classWeights is indexed with code -
// 1.
struct PayrollClass {
    int code;
    std::string_view name;
    Freq freq;
};

constexpr PayrollClass kClasses[] = {
    {1, "Nómina Quincenal Administrativa", Freq::Biweekly},
    {2, "Nómina Mensual Operativa", Freq::Monthly},
    {3, "Nómina de Aprendices", Freq::Monthly},
    {4, "Nómina de Dirección", Freq::Monthly},
};
constexpr int kClassMonthly = 2;
constexpr int kClassApprentices = 3;
constexpr int kClassDirection = 4;

// The values are written as COD_CONC and stored in Acum::code, so they must fit in 16 bits.
enum ConceptCode : int {
    kBasic = 1, kIntegral = 2, kTransport = 5, kOvertimeDay = 10, kOvertimeNight = 11, kNightSurcharge = 12,
    kSundays = 13, kCommissions = 20, kBonus = 21, kFood = 22, kVehicle = 23, kVacation = 30, kVacationCash = 31,
    kPrima = 35, kCesantias = 40, kCesantiasInterest = 41, kSickLeave = 45, kMaternity = 46, kSeverance = 50,
    kTravel = 55, kRefund = 56, kHealth = 60, kPension = 61, kSolidarity = 62, kIncomeTax = 63, kLoan = 64,
    kPayrollLoan = 65, kCooperative = 66, kGarnishment = 67, kVoluntaryPension = 68, kRounding = 69,
    kUnpaidDays = 70, kHealthEmployer = 80, kPensionEmployer = 81, kRiskEmployer = 82, kFamilyFund = 83,
    kProvPrima = 90, kProvCesantias = 91, kProvInterest = 92, kProvVacation = 93, kDaysWorked = 99,
};

// The everywhere flag filters the concept and prototype tables only. ContractPayroll never looks
// at it, so a concept marked false must be kept out of company 3 by the rules that create its
// rows, as MakeContract does for the cooperative and the voluntary pension.
struct ConceptDef {
    int code;
    std::string_view name;
    char type; // D devengo, R deducción, A aporte de la empresa, P provisión, I informativo
    bool everywhere; // false: company 3, the small one, does not have it
};

constexpr ConceptDef kConcepts[] = {
    {kBasic, "Salario Básico", 'D', true},
    {kIntegral, "Salario Integral", 'D', true},
    {kTransport, "Auxilio de Transporte", 'D', true},
    {kOvertimeDay, "Horas Extra Diurnas", 'D', true},
    {kOvertimeNight, "Horas Extra Nocturnas", 'D', true},
    {kNightSurcharge, "Recargo Nocturno", 'D', true},
    {kSundays, "Dominicales y Festivos", 'D', true},
    {kCommissions, "Comisiones por Ventas", 'D', true},
    {kBonus, "Bonificación por Desempeño", 'D', true},
    {kFood, "Auxilio de Alimentación", 'D', true},
    {kVehicle, "Auxilio de Rodamiento", 'D', false},
    {kVacation, "Vacaciones Disfrutadas", 'D', true},
    {kVacationCash, "Vacaciones Compensadas en Dinero", 'D', true},
    {kPrima, "Prima de Servicios", 'D', true},
    {kCesantias, "Cesantías", 'D', true},
    {kCesantiasInterest, "Intereses sobre Cesantías", 'D', true},
    {kSickLeave, "Incapacidad General", 'D', true},
    {kMaternity, "Licencia de Maternidad", 'D', false},
    {kSeverance, "Indemnización por Despido", 'D', true},
    {kTravel, "Viáticos", 'D', true},
    {kRefund, "Reintegro de Gastos", 'D', true},
    {kHealth, "Aporte Salud Empleado", 'R', true},
    {kPension, "Aporte Pensión Empleado", 'R', true},
    {kSolidarity, "Fondo de Solidaridad Pensional", 'R', true},
    {kIncomeTax, "Retención en la Fuente", 'R', true},
    {kLoan, "Préstamo Empresa", 'R', true},
    {kPayrollLoan, "Libranza Bancaria", 'R', true},
    {kCooperative, "Cuota Cooperativa", 'R', false},
    {kGarnishment, "Embargo Judicial", 'R', true},
    {kVoluntaryPension, "Aporte Voluntario Pensión", 'R', false},
    {kRounding, "Ajuste al Peso", 'R', true},
    {kUnpaidDays, "Descuento Días No Laborados", 'R', true},
    {kHealthEmployer, "Aporte Salud Empresa", 'A', false},
    {kPensionEmployer, "Aporte Pensión Empresa", 'A', false},
    {kRiskEmployer, "Riesgos Laborales (ARL)", 'A', false},
    {kFamilyFund, "Caja de Compensación Familiar", 'A', false},
    {kProvPrima, "Provisión Prima", 'P', true},
    {kProvCesantias, "Provisión Cesantías", 'P', true},
    {kProvInterest, "Provisión Intereses Cesantías", 'P', false},
    {kProvVacation, "Provisión Vacaciones", 'P', true},
    {kDaysWorked, "Días Trabajados", 'I', true},
};

struct PrototypeDef {
    int code;
    std::string_view name;
    std::vector<int> concepts;
};

// Kept behind a function so that the vectors are built on first use. The order inside each concept
// list is free, since Generate sorts a copy before writing it. Prototype 9 gives a row in NM_TPROT
// and none in NM_PROTO.
const std::vector<PrototypeDef>& Prototypes()
{
    static const std::vector<PrototypeDef> prototypes = {
        {1, "Prototipo Nómina Quincenal",
         {kBasic, kTransport, kOvertimeDay, kOvertimeNight, kNightSurcharge, kSundays, kCommissions, kSickLeave,
          kHealth, kPension, kSolidarity, kIncomeTax, kLoan, kPayrollLoan}},
        {2, "Prototipo Nómina Mensual",
         {kBasic, kIntegral, kTransport, kFood, kVehicle, kHealth, kPension, kSolidarity, kIncomeTax, kCooperative,
          kGarnishment, kVoluntaryPension, kDaysWorked}},
        {3, "Prototipo Liquidación Definitiva", {kVacationCash, kPrima, kCesantias, kCesantiasInterest, kSeverance}},
        {4, "Prototipo Provisiones y Aportes",
         {kProvPrima, kProvCesantias, kProvInterest, kProvVacation, kHealthEmployer, kPensionEmployer, kRiskEmployer,
          kFamilyFund}},
        {5, "Prototipo Vacaciones", {kVacation, kHealth, kPension}},
        {6, "Prototipo Prima de Servicios", {kPrima}},
        {9, "Prototipo sin Conceptos", {}},
    };
    return prototypes;
}

// A level is identified by tree, num and code together: in company 1, code 10 names three
// different levels.
struct Level {
    int tree;
    int num;
    int code;
    std::string_view name;
};

struct Area {
    int code;
    bool sales;
};

// The plan is the fixed part of a company; MakeEmployee and MakeContract draw the rest from it. It
// needs at least one area and one level with tree 1 and num 1, because MakeContract picks one of
// each without testing for an empty list.
struct CompanyPlan {
    int code;
    int64_t firstDocument;
    std::array<int, 4> classWeights; // per payroll class 1..4; 0: the company has no such class
    std::vector<Level> levels;       // tree 1 is the one contracts hang from
    std::vector<Area> areas;
};

// Level codes repeat between levels 1 and 2 (and between trees), as they do in real trees:
// only NUM_NIVE = 1 with the contract's tree picks the right name.
const std::vector<CompanyPlan>& Companies()
{
    // The order counts: Generate pairs the plan at position k with kEmployeesPerScale[k]. Weights
    // are relative and need not add up to 100, as PickClass sums them itself.
    static const std::vector<CompanyPlan> companies = {
        {1, 10'000'000, {70, 15, 5, 10},
         {{1, 1, 10, "Gerencia General"},
          {1, 1, 20, "Gerencia Administrativa"},
          {1, 1, 30, "Gerencia Comercial"},
          {1, 1, 40, "Gerencia de Operaciones y Logística"},
          {1, 1, 50, "Dirección de Gestión Humana"},
          {1, 1, 60, "Planta"},
          {1, 2, 10, "Contabilidad"},
          {1, 2, 20, "Tesorería"},
          {1, 2, 30, "Ventas Nacionales"},
          {1, 2, 40, "Bodega y Despachos"},
          {1, 2, 50, "Nómina y Compensación"},
          {1, 2, 60, "Mantenimiento Industrial"},
          {2, 1, 10, "Unidad de Negocio Norte"},
          {2, 1, 20, "Unidad de Negocio Sur"}},
         {{100, false}, {200, true}, {300, false}, {400, false}, {500, false}}},
        {2, 30'000'000, {0, 80, 10, 10},
         {{1, 1, 10, "Gerencia Administrativa y Financiera"},
          {1, 1, 20, "Gerencia de Producción"},
          {1, 1, 30, "Mantenimiento"},
          {1, 1, 40, "Calidad e Investigación"},
          {1, 2, 10, "Costos y Presupuesto"},
          {1, 2, 20, "Línea de Empaque"}},
         {{100, false}, {300, false}, {400, false}}},
        {3, 52'000'000, {60, 40, 0, 0},
         {{1, 1, 10, "Dirección General"},
          {1, 1, 20, "Área Comercial y de Mercadeo"},
          {1, 1, 30, "Servicios Compartidos"},
          {1, 2, 10, "Asistencia de Dirección"}},
         {{100, false}, {200, true}, {500, false}}},
    };
    return companies;
}

bool CompanyHasConcept(int company, const ConceptDef& c) { return c.everywhere || company != 3; }
// Looks the code up in kConcepts. An unknown code gives false, so a prototype cannot refer to a
// concept that the company's catalogue lacks.
bool CompanyHasConcept(int company, int code)
{
    for (const ConceptDef& c : kConcepts)
        if (c.code == code)
            return CompanyHasConcept(company, c);
    return false;
}

constexpr std::string_view kMaleNames[] = {
    "José", "Andrés", "Martín", "Sebastián", "Nicolás", "Julián", "Óscar", "Raúl", "Ramón", "Joaquín",
    "Héctor", "Germán", "Tomás", "Simón", "Jesús", "Iñaki", "Álvaro", "Rubén", "Hernán", "Efraín",
    "Juan", "Carlos", "Luis", "Diego", "Felipe", "Camilo", "Santiago", "Mateo", "Ignacio", "Agustín"};
constexpr std::string_view kFemaleNames[] = {
    "María", "Sofía", "Lucía", "Inés", "Begoña", "Ángela", "Mónica", "Verónica", "Noemí", "Rocío",
    "Nuria", "Yolanda", "Ximena", "Valentina", "Daniela", "Natalia", "Paula", "Catalina", "Beatriz", "Fátima",
    "Estefanía", "Dolores", "Pilar", "Ana", "Carolina", "Juliana", "Marisol", "Leonor", "Ainhoa", "Salomé"};
constexpr std::string_view kSurnames[] = {
    "García", "Rodríguez", "Martínez", "López", "González", "Pérez", "Sánchez", "Gómez", "Díaz", "Hernández",
    "Muñoz", "Álvarez", "Jiménez", "Ramírez", "Castaño", "Peña", "Ordóñez", "Núñez", "Ibáñez", "Ospina",
    "Restrepo", "Londoño", "Zúñiga", "Quiñones", "Montaño", "Echeverría", "Cárdenas", "Suárez", "Vásquez",
    "Mejía", "Bermúdez", "Saldarriaga", "Villalobos", "Patiño", "Agudelo", "Benítez", "D'Alessandro",
    "D'Costa", "O'Byrne", "D'Angelo"};
constexpr std::string_view kApostropheSurnames[] = {"D'Alessandro", "D'Costa", "O'Byrne", "D'Angelo"};
constexpr std::string_view kEnyeSurnames[] = {"Muñoz", "Ordóñez", "Núñez", "Ibáñez", "Zúñiga", "Peña"};

// Takes N from the array type, so a list can grow without other edits, though a new length changes
// which names are drawn.
template <typename T, size_t N>
const T& Pick(Random& rng, const T (&items)[N])
{
    return items[static_cast<size_t>(rng.Below(static_cast<int64_t>(N)))];
}

// ---------------------------------------------------------------------------------------------
// Money: monthly minimum wage and transport aid of a year, in pesos, grown or shrunk by 9.5 % a
// year from the 2025 values, rounded to hundreds.

int64_t YearlyAmount(int64_t at2025, int year)
{
    // At most one of the two loops runs. Each step rounds to hundreds before the next, so the
    // years form a chain: from 1,423,500 in 2025, one step up gives 1,558,700 for 2026 and one
    // step down gives 1,300,000 for 2024.
    int64_t v = at2025;
    for (int y = 2025; y < year; ++y)
        v = RoundDiv(v * 1095, 1000 * 100) * 100;
    for (int y = 2025; y > year; --y)
        v = RoundDiv(v * 1000, 1095 * 100) * 100;
    return v;
}
int64_t MinimumWage(int year) { return YearlyAmount(1'423'500, year); }
int64_t TransportAid(int year) { return YearlyAmount(200'000, year); }

// ---------------------------------------------------------------------------------------------
// People and contracts

constexpr int64_t kOpenEnd = std::numeric_limits<int32_t>::max();

// The defaults describe an active, open-ended first contract. MakeContract fills in class, pay,
// place and deductions; MakeEmployee then sets number, dates and state, because those depend on
// the employee's other contract.
struct Contract {
    int nro = 1;
    char tipCont = 'I';
    int area = 0; // 0: NULL
    bool sales = false;
    int tnom = 1;
    // A level code of tree 1, level 1, also used to build the cost centre.
    int niv1 = 10;
    int ccos = -1; // -1: NULL
    bool active = true;
    int64_t start = 0; // first and last day of the contract
    int64_t end = kOpenEnd;
    std::array<int64_t, 2> salary{}; // monthly pesos in year-1 and year
    bool integral = false;
    bool nightShift = false;
    int64_t loanMonthly = 0; // pesos; 0: no company loan
    int64_t loanEnd = 0;
    std::vector<int64_t> payrollLoans; // monthly pesos of each bank loan; two give the same code twice
    int64_t cooperative = 0;
    bool garnished = false;
    bool voluntaryPension = false;
    // One month (1 to 12) for each of the two years, indexed like salary.
    std::array<int, 2> vacationMonth{};

    bool Apprentice() const { return tnom == kClassApprentices; }
    // Repeats the freq column of kClasses: class 1 is biweekly, the others monthly. Change both
    // together, since this one decides which Normal runs pay the contract.
    Freq Frequency() const { return tnom == 1 ? Freq::Biweekly : Freq::Monthly; }
};

struct Employee {
    int64_t code = 0;
    char docType = 'C';
    std::string given;
    std::string surnames;
    std::string internal; // empty: NULL
    char sex = 'M';
    std::vector<Contract> contracts;
};

// The plan pointer refers to an element of the static list in Companies(), so it stays valid. The
// costCentres list holds each centre that MakeContract can assign, and feeds the stray postings
// made by ContractPayroll.
struct Company {
    const CompanyPlan* plan = nullptr;
    std::vector<Employee> employees;
    std::vector<int> costCentres;
};

// Company 1, level 30, k = 2 gives 1000 + 300 + 2 = 1302. Codes stay distinct while niv1 is below
// 100 and k below 10. Acum stores the result in 16 bits, so a company code above 32 would not fit.
int CostCentre(int company, int niv1, int k) { return company * 1000 + niv1 * 10 + k; }

// Weighted draw: r walks through the weights, losing each one it passes. With {0, 80, 10, 10} and
// r = 85, class 1 leaves 85, class 2 leaves 5, and 5 < 10 returns class 3. A class of weight 0
// cannot be chosen, because r is never negative. The sum of the weights must be above 0.
int PickClass(Random& rng, const CompanyPlan& plan)
{
    int total = 0;
    for (int w : plan.classWeights)
        total += w;
    int64_t r = rng.Below(total);
    for (int i = 0; i < 4; ++i) {
        if (r < plan.classWeights[static_cast<size_t>(i)])
            return i + 1;
        r -= plan.classWeights[static_cast<size_t>(i)];
    }
    return 1;
}

// Draws everything about a contract that does not depend on its dates. Many draws happen only
// under a condition, so the class decides how far the stream advances; keep the order of the
// statements, or later employee data changes as well.
Contract MakeContract(Random& rng, const CompanyPlan& plan, int tnom, int year)
{
    Contract c;
    c.tnom = tnom;
    // Salaries are set in the first year and then raised, so the wage of year - 1 is the yardstick
    // for the multiples below.
    const int64_t smmlv = MinimumWage(year - 1);
    if (c.Apprentice()) {
        c.tipCont = 'A';
        c.salary = {smmlv, MinimumWage(year)};
    } else {
        // Out of 100 draws, 0 to 59 give I, 60 to 84 give F and 85 to 99 give O.
        const int64_t draw = rng.Below(100);
        c.tipCont = draw < 60 ? 'I' : draw < 85 ? 'F' : 'O';
        int64_t s;
        // 8 to 25 minimum wages, rounded to 10,000 pesos. With a wage of 1,300,000 and a draw of
        // 1050 percent: 1,365,000,000 / 1,000,000 = 1365, so 13,650,000.
        if (tnom == kClassDirection)
            s = RoundDiv(smmlv * rng.Between(800, 2500), 100 * 10'000) * 10'000;
        else if (rng.Chance(350))
            s = smmlv;
        else
            s = RoundDiv(smmlv * rng.Between(110, 600), 100 * 1'000) * 1'000;
        // The third branch above starts at 110 percent, so equality marks those who were given the
        // minimum wage itself.
        const bool minimum = s == smmlv;
        c.salary[0] = s;
        // Minimum earners follow the new minimum wage exactly. The others get a raise of 5 to 12
        // percent, rounded to thousands: 2,000,000 with a draw of 1083 becomes 2,166,000.
        c.salary[1] = minimum ? MinimumWage(year) : RoundDiv(s * rng.Between(1050, 1120), 1000 * 1'000) * 1'000;
        // Decided on the first year's salary and then kept for both years, so a contract never
        // changes between the integral and the ordinary scheme.
        c.integral = tnom == kClassDirection && s >= 13 * smmlv;
    }
    std::vector<const Level*> tops;
    for (const Level& l : plan.levels)
        if (l.tree == 1 && l.num == 1)
            tops.push_back(&l);
    c.niv1 = tops[static_cast<size_t>(rng.Below(static_cast<int64_t>(tops.size())))]->code;
    // The 1 and 2 must match the loop in Generate that fills Company::costCentres.
    c.ccos = rng.Chance(20) ? -1 : CostCentre(plan.code, c.niv1, static_cast<int>(rng.Between(1, 2)));
    const Area& area = plan.areas[static_cast<size_t>(rng.Below(static_cast<int64_t>(plan.areas.size())))];
    // Only the code is dropped here. The sales flag below still comes from the drawn area, so a
    // contract with a NULL area can earn commissions.
    c.area = rng.Chance(30) ? 0 : area.code;
    c.sales = area.sales;
    // The chance is drawn last, so apprentices and direction contracts take nothing from the
    // stream here.
    c.nightShift = !c.Apprentice() && tnom != kClassDirection && rng.Chance(200);
    if (!c.Apprentice()) {
        if (rng.Chance(150))
            c.loanMonthly = rng.Between(10, 80) * 10'000;
        // No loan in most cases, otherwise one or two. The number of loans sets how many draws the
        // loop below makes.
        const int64_t loans = rng.Chance(120) ? (rng.Chance(300) ? 2 : 1) : 0;
        for (int64_t k = 0; k < loans; ++k)
            c.payrollLoans.push_back(rng.Between(8, 60) * 10'000 + rng.Between(0, 99) * 100);
        if (plan.code != 3 && rng.Chance(100))
            c.cooperative = rng.Between(3, 15) * 10'000;
        c.garnished = rng.Chance(25);
        c.voluntaryPension = plan.code != 3 && tnom == kClassDirection && rng.Chance(400);
    }
    // Elements of a braced list are evaluated left to right, so the first draw belongs to year - 1
    // and the second to year.
    c.vacationMonth = {static_cast<int>(rng.Between(1, 12)), static_cast<int>(rng.Between(1, 12))};
    return c;
}

// Which shapes an employee has follows the index, so every kind shows up already at scale 1;
// everything else is drawn from the employee's own stream.
Employee MakeEmployee(const CompanyPlan& plan, int index, int year)
{
    // The leading 1 keeps this stream apart from those of the run lists (2) and the contract
    // payrolls (3). The year is not part of the seed, so a person keeps name and document for any
    // year while the dates and salaries move with it.
    Random rng(SeedOf({1, static_cast<uint64_t>(plan.code), static_cast<uint64_t>(index)}));
    Employee e;
    // Each index owns a block of 97 numbers, so codes rise with the index and never repeat within
    // a company. Index 2 of company 1 falls between 10,000,194 and 10,000,290.
    e.code = plan.firstDocument + index * 97LL + rng.Below(97);
    const bool female = rng.Chance(480);
    e.sex = female ? 'F' : 'M';
    auto given = [&] { return std::string(female ? Pick(rng, kFemaleNames) : Pick(rng, kMaleNames)); };
    e.given = given();
    if (rng.Chance(250)) {
        std::string second = given();
        // A repeated name is dropped instead of drawn again, which keeps the number of draws
        // independent of the result.
        if (second != e.given)
            e.given += " " + second;
    }
    // Indexes 2, 19, 36 and so on are certain to carry an apostrophe, and 9, 26, 43 a ñ. The
    // general list holds such names too, but there they depend on the draw.
    std::string first(index % 17 == 2 ? Pick(rng, kApostropheSurnames) : Pick(rng, kSurnames));
    std::string second(index % 17 == 9 ? Pick(rng, kEnyeSurnames) : Pick(rng, kSurnames));
    e.surnames = first + " " + second;
    // Indexes 5, 13, 21 and so on keep the empty string, which Text() writes as NULL.
    if (index % 8 != 5) {
        // Five digits are a minimum width, not a limit. The longest text from two positive ints is
        // 22 characters plus the terminator, which fits.
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "E%d-%05d", plan.code, index + 1);
        e.internal = buffer;
    }

    // The first of the two years. Dates below are offsets in days from here.
    const int64_t rangeStart = DaysFromCivil(year - 1, 1, 1);
    Contract first_contract = MakeContract(rng, plan, PickClass(rng, plan), year);
    // Starts before the two years for everybody. Only the late joiners further down replace it,
    // and they are never the ones whose contract ends; the settlement in ProcessRun relies on
    // that.
    first_contract.start = rangeStart - rng.Between(30, 4000);
    e.docType = first_contract.Apprentice() && rng.Chance(500) ? 'T' : rng.Chance(50) ? 'E' : rng.Chance(30) ? 'P' : 'C';

    // The cases are tested in order, so an index that meets several takes the first: 211 gives 4
    // modulo 9 and also 8 modulo 29, and is treated as a returning employee.
    if (index % 9 == 4) {
        // Left and came back: the old contract is inactive, the new one active.
        first_contract.active = false;
        // Ends at most 300 days into the first year. The new contract starts 1 to 20 days later,
        // so the two never overlap and both fall within the generated range.
        first_contract.end = rangeStart + rng.Between(60, 300);
        Contract again = MakeContract(rng, plan, PickClass(rng, plan), year);
        again.nro = 2;
        again.start = first_contract.end + rng.Between(1, 20);
        e.contracts = {first_contract, again};
    } else if (index % 29 == 8) {
        // A second, simultaneous contract for some side work, paid monthly.
        Contract side = MakeContract(rng, plan, kClassMonthly, year);
        side.nro = 2;
        side.tipCont = 'O';
        side.start = rangeStart + rng.Between(-200, 200);
        e.contracts = {first_contract, side};
    } else {
        // Leavers end 150 to 450 days after the start, so in either year. Joiners start 20 to 600
        // days after it, which gives partial first periods and short service for the yearly
        // payments.
        if (index % 13 == 6) {
            first_contract.active = false;
            first_contract.end = rangeStart + rng.Between(150, 450);
        } else if (index % 11 == 7) {
            first_contract.start = rangeStart + rng.Between(20, 600);
        }
        e.contracts = {first_contract};
    }
    return e;
}

// ---------------------------------------------------------------------------------------------
// Payroll runs

enum class RunKind : uint8_t {
    // The kind selects the calculation; the letter is only what the table shows. Two kinds share
    // the letter C, so the letter cannot stand in for the kind. Vacation and Final are not in the
    // company list: ContractPayroll builds them for a single contract.
    Normal, Provision, Prima, CesantiasInterest, Cesantias, Adjustment, Bonus, Travel, Simulation, Vacation, Final
};

// Two units meet here: periodFirst and periodLast are plain day numbers, while fecAcum and fecFina
// are values made by Stamp. Convert with DayOfStamp before comparing them with contract dates.
struct Run {
    RunKind kind;
    char letter;
    Freq freq = Freq::Monthly; // Normal runs only
    int yearIndex = 0;         // 0: year-1, 1: year
    int64_t periodFirst = 0;   // days the run pays for (Normal, Prima)
    int64_t periodLast = 0;
    int64_t fecAcum = 0;
    int64_t fecFina = 0;
};

// Moves Saturday (6) by two days and Sunday (0) by one, so both land on Monday. Holidays are not
// considered.
int64_t NextBusinessDay(int64_t days)
{
    const int wd = WeekDay(days);
    return wd == 6 ? days + 2 : wd == 0 ? days + 1 : days;
}

// The runs a company processes for everybody in the two years, in date order.
std::vector<Run> CompanyRuns(int company, int year)
{
    // One list per company and year, shared by its contracts, so everybody paid in a run gets the
    // same dates.
    Random rng(SeedOf({2, static_cast<uint64_t>(company), static_cast<uint64_t>(year)}));
    std::vector<Run> runs;
    // The returned pointer leads into the vector and dies with the next push_back. Finish setting
    // a run's fields before adding another.
    auto add = [&](RunKind kind, char letter, int yi, int64_t payDay, int hour, int minute) {
        Run r{kind, letter};
        r.yearIndex = yi;
        r.fecFina = Stamp(payDay, hour, minute);
        r.fecAcum = Stamp(payDay - rng.Between(2, 5));
        runs.push_back(r);
        return &runs.back();
    };
    for (int yi = 0; yi < 2; ++yi) {
        const int y = year - 1 + yi;
        for (int m = 1; m <= 12; ++m) {
            const int64_t first = DaysFromCivil(y, m, 1);
            const int64_t last = DaysFromCivil(y, m, LastDayOfMonth(y, m));
            const int64_t mid = DaysFromCivil(y, m, 15);
            // Company 3 closes its month-end payroll late in the afternoon in March and September.
            const bool late = company == 3 && (m == 3 || m == 9);
            // Drawn once per month and used for both month-end runs, so the biweekly and the
            // monthly payroll close at the same minute.
            const int lateHour = late ? static_cast<int>(rng.Between(14, 19)) : 0;
            const int lateMinute = late ? static_cast<int>(rng.Between(0, 59)) : 0;

            // Each month has three Normal runs: two halves for biweekly contracts and one whole
            // month for monthly ones. The period follows the calendar even when the 15th falls on
            // a weekend and payment moves to an earlier day. Company 2 has no biweekly class, so
            // its half-month runs give no rows.
            Run* r = add(RunKind::Normal, 'N', yi, PreviousBusinessDay(mid), 0, 0);
            r->freq = Freq::Biweekly, r->periodFirst = first, r->periodLast = mid;
            r = add(RunKind::Normal, 'N', yi, PreviousBusinessDay(last), lateHour, lateMinute);
            r->freq = Freq::Biweekly, r->periodFirst = mid + 1, r->periodLast = last;
            r = add(RunKind::Normal, 'N', yi, PreviousBusinessDay(last), lateHour, lateMinute);
            r->freq = Freq::Monthly, r->periodFirst = first, r->periodLast = last;

            // Dated on the last calendar day, even at a weekend. The accumulation date drawn by
            // add is then replaced by the day before.
            r = add(RunKind::Provision, 'Z', yi, last, 0, 0);
            r->fecAcum = Stamp(last - 1);
            const bool travelAtTime = rng.Chance(330);
            add(RunKind::Travel, 'E', yi, PreviousBusinessDay(DaysFromCivil(y, m, 20)),
                travelAtTime ? static_cast<int>(rng.Between(8, 17)) : 0,
                travelAtTime ? static_cast<int>(rng.Between(0, 59)) : 0);
            if (m == 3 || m == 6 || m == 9 || m == 11)
                add(RunKind::Adjustment, 'A', yi, PreviousBusinessDay(DaysFromCivil(y, m, 8)),
                    static_cast<int>(rng.Between(8, 17)), static_cast<int>(rng.Between(0, 59)));
            if (m == 6 || m == 12) {
                // Paid around 28 June or 18 December for the half year that ends with that month:
                // m - 5 is January or July. The December payment therefore comes before its period
                // is over.
                r = add(RunKind::Prima, 'P', yi, PreviousBusinessDay(DaysFromCivil(y, m, m == 6 ? 28 : 18)), 0, 0);
                r->periodFirst = DaysFromCivil(y, m - 5, 1), r->periodLast = last;
            }
            // Interest is paid in January and the principal in February, both for the previous
            // calendar year.
            if (m == 1)
                add(RunKind::CesantiasInterest, 'C', yi, PreviousBusinessDay(DaysFromCivil(y, 1, 31)), 0, 0);
            if (m == 2)
                add(RunKind::Cesantias, 'C', yi, PreviousBusinessDay(DaysFromCivil(y, 2, 14)), 0, 0);
            if (m == 12)
                add(RunKind::Bonus, 'X', yi, PreviousBusinessDay(DaysFromCivil(y, 12, 22)), 15, 30);
            if (m == 7 && company == 1)
                add(RunKind::Bonus, 'X', yi, PreviousBusinessDay(DaysFromCivil(y, 7, 5)), 11, 0);
            if (m == 11)
                add(RunKind::Simulation, 'L', yi, PreviousBusinessDay(DaysFromCivil(y, 11, 28)), 9, 15);
        }
    }
    return runs;
}

// ---------------------------------------------------------------------------------------------
// Accumulated values

constexpr int32_t kNoQuantity = std::numeric_limits<int32_t>::min();

// One future row of NM_ACUMU. A whole company's rows are held in memory for sorting, which is why
// the fields are narrow. Deductions carry a negative value.
struct Acum {
    int64_t fecFina;
    int64_t fecAcum;
    int64_t value; // hundredths
    int32_t quantity; // hundredths, kNoQuantity: NULL
    int32_t employee; // index in the company
    int16_t code;
    int16_t ccos; // -1: NULL
    int8_t nro;
    char letter;
    bool valueNull;
};

// Turns one contract into accumulated rows, appended to the caller's vector. It is a short-lived
// worker: it keeps references to the company, the contract and the output, which must stay in
// place while Process runs. Its random stream belongs to company, employee and contract number, so
// one contract's rows do not depend on another's.
class ContractPayroll {
public:
    ContractPayroll(const Company& company, int employeeIndex, const Contract& contract, int year,
                    std::vector<Acum>& out)
        : FCompany(company), FEmployee(employeeIndex), FContract(contract), FYear(year), FOut(out),
          FRng(SeedOf({3, static_cast<uint64_t>(company.plan->code), static_cast<uint64_t>(employeeIndex),
                       static_cast<uint64_t>(contract.nro)}))
    {
    }

    // Plays the shared runs first, then the contract's own vacations and, if it is closed, its
    // settlement. Rows therefore come out of date order here, and Generate sorts them afterwards.
    void Process(const std::vector<Run>& runs)
    {
        for (const Run& run : runs)
            ProcessRun(run);
        for (int yi = 0; yi < 2; ++yi) {
            const int64_t day = NextBusinessDay(DaysFromCivil(FYear - 1 + yi, FContract.vacationMonth[static_cast<size_t>(yi)], 1));
            // Vacation needs a contract in force on that day and at least 365 days of service, so
            // the first year of a late joiner brings none.
            if (!FContract.Apprentice() && ActiveOn(day) && day - FContract.start >= 365) {
                Run r{RunKind::Vacation, 'V'};
                r.yearIndex = yi;
                r.fecFina = Stamp(day);
                r.fecAcum = Stamp(day - 3);
                ProcessRun(r);
            }
        }
        if (!FContract.active) {
            Run r{RunKind::Final, 'D'};
            // Paid three days after the end, or on the Monday that follows if that is a weekend.
            // The year index comes from the end date, not the payment date, so a contract closed
            // on 30 December is settled with that year's salary.
            const int64_t day = NextBusinessDay(FContract.end + 3);
            r.yearIndex = CivilFromDays(FContract.end).year == FYear ? 1 : 0;
            r.fecFina = Stamp(day);
            r.fecAcum = Stamp(FContract.end);
            ProcessRun(r);
        }
    }

private:
    bool ActiveOn(int64_t day) const { return FContract.start <= day && day <= FContract.end; }

    // Both ends count. A contract that starts on the 10th overlaps the period from the 1st to the
    // 15th by 15 - 10 + 1 = 6 days. No overlap gives 0, never a negative number.
    int64_t OverlapDays(int64_t first, int64_t last) const
    {
        const int64_t a = std::max(first, FContract.start);
        const int64_t b = std::min(last, FContract.end);
        return b >= a ? b - a + 1 : 0;
    }

    // Usually the contract's own centre, which may itself be NULL; now and then NULL or a random
    // centre of the company. It is drawn for each row, so rows of one payment can differ, and each
    // added concept shifts the later draws of this contract.
    int CostCentre()
    {
        if (FRng.Chance(30))
            return -1;
        if (FRng.Chance(30))
            return FCompany.costCentres[static_cast<size_t>(FRng.Below(static_cast<int64_t>(FCompany.costCentres.size())))];
        return FContract.ccos;
    }

    // Takes cents, with deductions already negative. Dates and letter come from FRun, so it may
    // only be called from within ProcessRun.
    void Add(int code, int64_t cents, int32_t quantity = kNoQuantity)
    {
        Acum a{};
        a.fecFina = FRun->fecFina;
        a.fecAcum = FRun->fecAcum;
        a.value = cents;
        a.quantity = quantity;
        a.employee = FEmployee;
        a.code = static_cast<int16_t>(code);
        a.ccos = static_cast<int16_t>(CostCentre());
        a.nro = static_cast<int8_t>(FContract.nro);
        a.letter = FRun->letter;
        FOut.push_back(a);
    }

    // The zero is a placeholder: the flag makes Generate write a NULL value beside the quantity.
    void AddInformative(int code, int32_t quantity)
    {
        Add(code, 0, quantity);
        FOut.back().valueNull = true;
    }

    // Employee social-security deductions on a salary base (apprentices pay none).
    void Deductions(int64_t base, int64_t salary, int64_t smmlv)
    {
        // A base of zero or less would give empty or positive deductions, so it leaves no rows.
        if (FContract.Apprentice() || base <= 0)
            return;
        Add(kHealth, -RoundDiv(base * 4, 100));
        Add(kPension, -RoundDiv(base * 4, 100));
        // The threshold of 4 minimum wages looks at the contract salary, while the 1 percent
        // applies to the base of this payment. Commissions alone therefore do not trigger it.
        if (salary >= 4 * smmlv)
            Add(kSolidarity, -RoundDiv(base, 100));
    }

    void ProcessRun(const Run& run)
    {
        // Must come first, as Add reads the dates and letter through this pointer.
        FRun = &run;
        const int year = FYear - 1 + run.yearIndex;
        const int64_t salary = FContract.salary[static_cast<size_t>(run.yearIndex)];
        const int64_t smmlv = MinimumWage(year);
        // Salaries of exactly twice the minimum wage still get the aid. The variables salary,
        // smmlv and aid are pesos; only monthly is in cents, hence the factors of 100 below.
        const int64_t aid = salary <= 2 * smmlv ? TransportAid(year) : 0;
        const int64_t payDay = DayOfStamp(run.fecFina);
        const int64_t monthly = salary * 100; // cents
        switch (run.kind) {
        case RunKind::Normal: {
            if (run.freq != FContract.Frequency())
                return;
            const int64_t nominal = run.freq == Freq::Biweekly ? 15 : 30;
            const int64_t overlap = OverlapDays(run.periodFirst, run.periodLast);
            if (overlap == 0)
                return;
            // Payroll counts 30-day months. A fully covered period is worth 15 or 30 days whatever
            // its real length, so February and a 16-day half month pay the same as the others. A
            // partial period pays its real days up to that limit: starting on the 10th of a 30-day
            // month gives 21.
            const int64_t days = overlap >= run.periodLast - run.periodFirst + 1 ? nominal : std::min(nominal, overlap);
            // At most 5 sick days, and only when more than 5 are payable, so at least one day of
            // basic pay remains.
            const int64_t sick = days > 5 && FRng.Chance(25) ? FRng.Between(1, 5) : 0;
            // With 1,300,000 pesos, 15 days and 2 of them sick: 130,000,000 * 13 / 30 = 56,333,333
            // cents.
            const int64_t basic = RoundDiv(monthly * (days - sick), 30);
            Add(FContract.integral ? kIntegral : kBasic, basic, static_cast<int32_t>((days - sick) * 100));
            // Collects the earnings on which the deductions below are computed: basic, sick pay,
            // hours and commissions. Transport and food aid stay out of it.
            int64_t base = basic;
            if (sick > 0) {
                // Sick days pay two thirds of a normal day. Two days on 130,000,000 cents give
                // 5,777,778.
                const int64_t v = RoundDiv(monthly * sick * 2, 30 * 3);
                Add(kSickLeave, v, static_cast<int32_t>(sick * 100));
                base += v;
            }
            if (aid > 0)
                Add(kTransport, RoundDiv(aid * 100 * days, 30), static_cast<int32_t>(days * 100));
            const bool hourly = !FContract.integral && !FContract.Apprentice() && FContract.tnom != kClassDirection;
            // Adds one row of hours at a percentage of the hourly wage, a 240th of the salary. The
            // divisor also removes the two scales of 100, percent and hundredths of an hour. On
            // 130,000,000 cents, 3 hours (h = 300) at 125 percent give 2,031,250 cents.
            auto hours = [&](int code, int64_t percent) {
                const int64_t h = FRng.Between(2, 24) * 50; // half hours, in hundredths
                const int64_t v = RoundDiv(monthly * percent * h, 240 * 100 * 100);
                Add(code, v, static_cast<int32_t>(h));
                base += v;
            };
            if (hourly && FRng.Chance(250)) {
                hours(kOvertimeDay, 125);
                // Overtime reported for two different weeks: the same code twice on one date.
                if (FRng.Chance(200))
                    hours(kOvertimeDay, 125);
            }
            if (hourly && FContract.nightShift && FRng.Chance(500))
                hours(FRng.Chance(500) ? kOvertimeNight : kNightSurcharge, FRng.Chance(500) ? 175 : 35);
            if (hourly && FRng.Chance(60))
                hours(kSundays, 175);
            if (FContract.sales && !FContract.Apprentice() && FRng.Chance(600)) {
                const int64_t v = FRng.Between(50'000, 2'500'000) * 100 + FRng.Between(0, 99);
                Add(kCommissions, v);
                base += v;
            }
            if (FCompany.plan->code == 2 && salary <= 3 * smmlv)
                Add(kFood, RoundDiv(120'000 * 100 * days, 30), static_cast<int32_t>(days * 100));
            // From here on the base must be complete; an earning added below this point would
            // escape the deductions.
            Deductions(base, salary, smmlv);
            // Taxable is 75 percent of the base less 4 minimum wages for the days paid. With a
            // base of 13,000,000 pesos, a wage of 1,300,000 and 30 days: 9,750,000 - 5,200,000 =
            // 4,550,000, and 19 percent of that is 864,500 pesos. Short or low payments can fall
            // below zero and then leave no row.
            if (salary >= 5 * smmlv) {
                const int64_t taxable = base * 75 / 100 - RoundDiv(smmlv * 100 * 4 * days, 30);
                if (taxable > 0)
                    Add(kIncomeTax, -RoundDiv(taxable * 19, 100));
            }
            // Fixed instalments are monthly amounts, so biweekly contracts pay half each time.
            // Percentages of the base need no such split.
            const int64_t share = run.freq == Freq::Biweekly ? 2 : 1;
            // The company loan is repaid during the first 2000 days of the contract and then
            // stops.
            if (FContract.loanMonthly > 0 && payDay <= FContract.start + 2000)
                Add(kLoan, -FContract.loanMonthly * 100 / share);
            for (int64_t loan : FContract.payrollLoans)
                Add(kPayrollLoan, -loan * 100 / share);
            if (FContract.cooperative > 0)
                Add(kCooperative, -FContract.cooperative * 100 / share);
            if (FContract.garnished)
                Add(kGarnishment, -RoundDiv(base * 20, 100));
            if (FContract.voluntaryPension)
                Add(kVoluntaryPension, -RoundDiv(base * 5, 100));
            if (FCompany.plan->code == 2)
                AddInformative(kDaysWorked, static_cast<int32_t>(days * 100));
            return;
        }
        case RunKind::Provision: {
            // The run's day is the last of the month, so a contract that ended earlier in that
            // month gets no provision.
            if (!ActiveOn(payDay) || FContract.Apprentice())
                return;
            if (!FContract.integral) {
                // 8.33 percent is about one twelfth, a month's pay per year; the 4.17 percent for
                // vacation is half of that. The vacation provision leaves out the transport aid
                // and is the only one for integral salaries.
                Add(kProvPrima, RoundDiv((monthly + aid * 100) * 833, 10'000));
                Add(kProvCesantias, RoundDiv((monthly + aid * 100) * 833, 10'000));
            }
            Add(kProvVacation, RoundDiv(monthly * 417, 10'000));
            return;
        }
        case RunKind::Prima: {
            if (!ActiveOn(payDay) || FContract.Apprentice() || FContract.integral)
                return;
            // A half year has 181 to 184 calendar days, so the cap makes a full one worth 180 /
            // 360, half a month's pay.
            const int64_t days = std::min<int64_t>(180, OverlapDays(run.periodFirst, run.periodLast));
            Add(kPrima, RoundDiv((monthly + aid * 100) * days, 360), static_cast<int32_t>(days * 100));
            return;
        }
        case RunKind::CesantiasInterest:
        case RunKind::Cesantias: {
            if (!ActiveOn(payDay) || FContract.Apprentice() || FContract.integral)
                return;
            // Days worked in the calendar year before the payment, with a full year counted as
            // 360. Somebody hired after that year has 0 and gets no row.
            const int64_t days = std::min<int64_t>(
                360, OverlapDays(DaysFromCivil(year - 1, 1, 1), DaysFromCivil(year - 1, 12, 31)));
            if (days == 0)
                return;
            // Uses salary[0] in both years, as it is the earliest salary the contract holds. The
            // current aid decides only whether the aid counts; its amount is that of the previous
            // year.
            const int64_t previous = FContract.salary[0] * 100 + TransportAid(year - 1) * (aid > 0 ? 100 : 0);
            const int64_t cesantias = RoundDiv(previous * days, 360);
            // Both kinds compute the same principal, so the January interest agrees with the
            // February payment. Interest is 12 percent a year for the days worked: 180 days on
            // 130,000,000 cents give 7,800,000.
            if (run.kind == RunKind::Cesantias)
                Add(kCesantias, cesantias, static_cast<int32_t>(days * 100));
            else
                Add(kCesantiasInterest, RoundDiv(cesantias * 12 * days, 100 * 360), static_cast<int32_t>(days * 100));
            return;
        }
        case RunKind::Adjustment: {
            // The draw is made only for a contract in force. Unlike most of the special runs, this
            // one includes apprentices.
            if (!ActiveOn(payDay) || !FRng.Chance(120))
                return;
            const int64_t what = FRng.Below(3);
            if (what == 0)
                Add(kRefund, FRng.Between(20'000, 400'000) * 100 + FRng.Between(0, 99));
            else if (what == 1) {
                // The value is negative while the quantity of days stays positive.
                const int64_t k = FRng.Between(1, 3);
                Add(kUnpaidDays, -RoundDiv(monthly * k, 30), static_cast<int32_t>(k * 100));
            } else
                Add(kRounding, FRng.Chance(500) ? FRng.Between(1, 99) : -FRng.Between(1, 99));
            return;
        }
        case RunKind::Bonus:
            if (ActiveOn(payDay) && !FContract.Apprentice() && FRng.Chance(400))
                Add(kBonus, RoundDiv(monthly * FRng.Between(20, 100), 100 * 100) * 100);
            return;
        case RunKind::Travel:
            if (ActiveOn(payDay) && !FContract.Apprentice() && FRng.Chance(50))
                Add(kTravel, FRng.Between(150, 900) * 1'000 * 100, static_cast<int32_t>(FRng.Between(1, 4) * 100));
            return;
        case RunKind::Simulation:
            // The contract stays in force. These rows use the concept codes of real settlements,
            // and only the letter L tells them apart. The quantity 33'000 is the 330 days of the
            // formula, in hundredths.
            if (ActiveOn(payDay) && !FContract.Apprentice() && FRng.Chance(40)) {
                Add(kSeverance, monthly * FRng.Between(1, 3));
                Add(kCesantias, RoundDiv(monthly * 330, 360), 33'000);
            }
            return;
        // Fifteen days, half a month's pay, with deductions on that amount. Process has already
        // checked that the contract is entitled to it.
        case RunKind::Vacation: {
            const int64_t v = RoundDiv(monthly * 15, 30);
            Add(kVacation, v, 1'500);
            Deductions(v, salary, smmlv);
            return;
        }
        case RunKind::Final: {
            const int64_t end = FContract.end;
            const CivilDate d = CivilFromDays(end);
            const int64_t pending = FRng.Between(1, 15);
            Add(kVacationCash, RoundDiv(monthly * pending, 30), static_cast<int32_t>(pending * 100));
            if (!FContract.Apprentice() && !FContract.integral) {
                // Days from 1 January or 1 July to the end, both included: 31 March of a common
                // year gives 90, a quarter of a month's pay. Counting from the start of the half
                // year is right because contracts that end began before the two generated years.
                const int64_t semester = end - DaysFromCivil(d.year, d.month <= 6 ? 1 : 7, 1) + 1;
                Add(kPrima, RoundDiv((monthly + aid * 100) * semester, 360), static_cast<int32_t>(semester * 100));
                const int64_t yearDays = std::min<int64_t>(360, end - DaysFromCivil(d.year, 1, 1) + 1);
                const int64_t cesantias = RoundDiv((monthly + aid * 100) * yearDays, 360);
                Add(kCesantias, cesantias, static_cast<int32_t>(yearDays * 100));
                Add(kCesantiasInterest, RoundDiv(cesantias * 12 * yearDays, 100 * 360),
                    static_cast<int32_t>(yearDays * 100));
            }
            if (FContract.tipCont == 'I' && FRng.Chance(500)) {
                const int64_t days = FRng.Between(30, 120);
                Add(kSeverance, RoundDiv(monthly * days, 30), static_cast<int32_t>(days * 100));
            }
            return;
        }
        }
    }

    const Company& FCompany;
    int FEmployee;
    const Contract& FContract;
    int FYear;
    std::vector<Acum>& FOut;
    Random FRng;
    // Set by ProcessRun and valid only during that call: for vacations and settlements it points
    // to a local variable of Process.
    const Run* FRun = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Writing

class TableWriter {
public:
    // Opens the table in the sink and a counter at the end of the list. Row counts into the last
    // entry, so only one writer may be in use at a time, and End must be called after the last row
    // because the destructor does not close the table.
    TableWriter(RowSink& sink, std::vector<TableCount>& counts, std::string_view table,
                std::span<const std::string_view> columns)
        : FSink(sink), FCounts(counts)
    {
        FCounts.push_back({std::string(table), 0});
        FSink.BeginTable(table, columns);
    }
    ~TableWriter() = default;
    void Row(std::initializer_list<Field> fields)
    {
        // The span covers a temporary list that ends with the caller's statement, so the sink must
        // use the fields before it returns.
        FSink.Row(std::span<const Field>(fields.begin(), fields.size()));
        ++FCounts.back().rows;
    }
    void End() { FSink.EndTable(); }

private:
    RowSink& FSink;
    std::vector<TableCount>& FCounts;
};

// Text and Code turn the in-memory markers for a missing value, an empty string and a negative
// number, into NULL.
Field Text(const std::string& s) { return s.empty() ? Field::Null() : Field::Str(s); }
Field Code(int v) { return v < 0 ? Field::Null() : Field::Int(v); }

} // namespace

// Writes the catalogues, then employees, contracts and accumulated rows, so codes appear in their
// own table before others refer to them. Returns the row counts in that same order. The companies
// are built in full before the first employee is written, because three tables are read from them.
std::vector<TableCount> Generate(const GeneratorOptions& options, RowSink& sink)
{
    std::vector<TableCount> counts;
    const std::vector<CompanyPlan>& plans = Companies();

    {
        static constexpr std::string_view columns[] = {"COD_EMPR", "COD_TNOM", "NOM_TNOM"};
        TableWriter t(sink, counts, "NM_TNOMI", columns);
        for (const CompanyPlan& p : plans)
            for (const PayrollClass& c : kClasses)
                if (p.classWeights[static_cast<size_t>(c.code - 1)] > 0)
                    t.Row({Field::Int(p.code), Field::Int(c.code), Field::Str(c.name)});
        t.End();
    }
    {
        static constexpr std::string_view columns[] = {"COD_EMPR", "COD_ARBO", "IDE_ARBO", "NUM_NIVE", "COD_NIVE", "NOM_NIVE"};
        TableWriter t(sink, counts, "GN_NIVEL", columns);
        for (const CompanyPlan& p : plans)
            for (const Level& l : p.levels)
                t.Row({Field::Int(p.code), Field::Int(l.tree), Field::Int(1), Field::Int(l.num), Field::Int(l.code),
                       Field::Str(l.name)});
        t.End();
    }
    {
        static constexpr std::string_view columns[] = {"COD_EMPR", "COD_CONC", "NOM_CONC", "TIP_CONC"};
        TableWriter t(sink, counts, "NM_CONCE", columns);
        for (const CompanyPlan& p : plans)
            for (const ConceptDef& c : kConcepts)
                if (CompanyHasConcept(p.code, c))
                    t.Row({Field::Int(p.code), Field::Int(c.code), Field::Str(c.name), Field::Str(OneChar(c.type))});
        t.End();
    }
    {
        static constexpr std::string_view columns[] = {"COD_EMPR", "COD_PROT", "NOM_PROT"};
        TableWriter t(sink, counts, "NM_TPROT", columns);
        for (const CompanyPlan& p : plans)
            for (const PrototypeDef& proto : Prototypes())
                t.Row({Field::Int(p.code), Field::Int(proto.code), Field::Str(proto.name)});
        t.End();
    }
    {
        static constexpr std::string_view columns[] = {"COD_EMPR", "COD_PROT", "COD_CONC"};
        TableWriter t(sink, counts, "NM_PROTO", columns);
        for (const CompanyPlan& p : plans)
            for (const PrototypeDef& proto : Prototypes()) {
                // A copy, since the shared prototype list is const; sorting it gives rows in order
                // of company, prototype and concept.
                std::vector<int> concepts = proto.concepts;
                std::sort(concepts.begin(), concepts.end());
                for (int c : concepts)
                    if (CompanyHasConcept(p.code, c))
                        t.Row({Field::Int(p.code), Field::Int(proto.code), Field::Int(c)});
            }
        t.End();
    }

    std::vector<Company> companies;
    for (size_t k = 0; k < plans.size(); ++k) {
        Company company;
        company.plan = &plans[k];
        // Builds the same centres that MakeContract assigns, two for each top level of tree 1.
        for (const Level& l : plans[k].levels)
            if (l.tree == 1 && l.num == 1)
                for (int cc = 1; cc <= 2; ++cc)
                    company.costCentres.push_back(CostCentre(plans[k].code, l.code, cc));
        const int n = kEmployeesPerScale[k] * options.scale;
        company.employees.reserve(static_cast<size_t>(n));
        // The index alone identifies the employee to MakeEmployee, so the first ones are the same
        // at each scale.
        for (int i = 0; i < n; ++i)
            company.employees.push_back(MakeEmployee(plans[k], i, options.year));
        companies.push_back(std::move(company));
    }

    {
        static constexpr std::string_view columns[] = {"COD_EMPR", "COD_EMPL", "TIP_DOCU", "NOM_EMPL",
                                                       "APE_EMPL", "COD_INTE", "SEX_EMPL"};
        TableWriter t(sink, counts, "BI_EMPLE", columns);
        for (const Company& c : companies)
            for (const Employee& e : c.employees)
                t.Row({Field::Int(c.plan->code), Field::Int(e.code), Field::Str(OneChar(e.docType)), Field::Str(e.given),
                       Field::Str(e.surnames), Text(e.internal), Field::Str(OneChar(e.sex))});
        t.End();
    }
    {
        static constexpr std::string_view columns[] = {"COD_EMPR", "COD_EMPL", "NRO_CONT", "TIP_CONT", "COD_AREA", "COD_TNOM",
                                                       "COD_ARBO", "IDE_ARBO", "COD_NIV1", "COD_CCOS", "IND_ACTI"};
        TableWriter t(sink, counts, "NM_CONTR", columns);
        // The two fixed ones are the tree that COD_NIV1 belongs to; MakeContract picks levels from
        // tree 1 only.
        for (const Company& c : companies)
            for (const Employee& e : c.employees)
                for (const Contract& k : e.contracts)
                    t.Row({Field::Int(c.plan->code), Field::Int(e.code), Field::Int(k.nro), Field::Str(OneChar(k.tipCont)),
                           k.area > 0 ? Field::Int(k.area) : Field::Null(), Field::Int(k.tnom), Field::Int(1),
                           Field::Int(1), Field::Int(k.niv1), Code(k.ccos), Field::Str(OneChar(k.active ? 'A' : 'I'))});
        t.End();
    }
    {
        static constexpr std::string_view columns[] = {"COD_EMPR", "NUM_ACUM", "COD_EMPL", "NRO_CONT",
                                                       "COD_CONC", "TIP_NOMI", "FEC_ACUM", "FEC_FINA",
                                                       "COD_CCOS", "VAL_ACUM", "CAN_ACUM"};
        TableWriter t(sink, counts, "NM_ACUMU", columns);
        for (const Company& c : companies) {
            // Declared inside the loop, so the rows of one company are released before the next
            // one is computed.
            std::vector<Acum> rows;
            const std::vector<Run> runs = CompanyRuns(c.plan->code, options.year);
            // The worker lives for one statement and refers to the employee list, which must not
            // change meanwhile.
            for (size_t i = 0; i < c.employees.size(); ++i)
                for (const Contract& k : c.employees[i].contracts)
                    ContractPayroll(c, static_cast<int>(i), k, options.year, rows).Process(runs);
            // Numbered in payment order, as the payroll runs create them.
            std::stable_sort(rows.begin(), rows.end(), [](const Acum& a, const Acum& b) {
                if (a.fecFina != b.fecFina)
                    return a.fecFina < b.fecFina;
                if (a.employee != b.employee)
                    return a.employee < b.employee;
                return a.nro < b.nro;
            });
            // Restarts at 1 for each company, so a row is identified by company and number
            // together.
            int64_t number = 0;
            for (const Acum& a : rows) {
                const Employee& e = c.employees[static_cast<size_t>(a.employee)];
                t.Row({Field::Int(c.plan->code), Field::Int(++number), Field::Int(e.code), Field::Int(a.nro),
                       Field::Int(a.code), Field::Str(OneChar(a.letter)), Field::Time(a.fecAcum),
                       Field::Time(a.fecFina), Code(a.ccos), a.valueNull ? Field::Null() : Field::Hundredths(a.value),
                       a.quantity == kNoQuantity ? Field::Null() : Field::Hundredths(a.quantity)});
            }
        }
        t.End();
    }
    return counts;
}

} // namespace demodb
