// HProgRad: the hierarchical progressive method. The surfaces are divided into patches,
// which shoot light, and each patch into receivers, which gather it. In every iteration the
// patch with the most unshot energy shoots its unshot radiosity to every receiver; receivers
// over which the received light varies too much are split into four and refined against the
// same shot. The solve ends when the largest unshot energy has fallen below the error
// fraction of the first shot, at the time limit, or on the user's quit. No links are kept.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "math/Color.h"
#include "rad/RadMethod.h"

class HProgRad : public RadMethod {
public:
    // Stop values of SetStage.
    static constexpr int kGoOn = 0;
    static constexpr int kStop = 1;
    // The most receivers a solve may hold: the initial meshing is refused beyond it, and
    // refinement stops splitting when it is reached, so that settings which ask for an
    // endless refinement cannot exhaust the memory.
    static constexpr std::size_t kMaxReceivers = 2'000'000;
    // Mean reflectance the ambient term's interreflection factor 1 / (1 - mean) is capped
    // at, so that a scene of perfect reflectors gets a large but finite factor.
    static constexpr double kMaxMeanReflectance = 0.999;

    HProgRad();
    ~HProgRad() override;

    // --- the method interface ---
    // Patches (the elements' cells at the patch size), the receivers of every patch (at the
    // element size) and their first colours. Refuses (code 139, or 153 for grid elements)
    // a mesh of more than kMaxReceivers receivers, as running out of memory.
    bool CreateElements() override;
    // Shoots until converged (true), or until a scheduled step says stop (false); the
    // receivers keep the display radiosity of their last refresh either way.
    bool Solve() override;
    // A HierElem, or with the element-kind setting clear a HierGrid.
    std::unique_ptr<HierElem> NewMesh() override;
    // The receivers with their display colours: with the expand setting their output
    // polygons (owned here until the next call), else the receivers themselves.
    const std::vector<HierElem*>* GetElements() override;
    // The crack-free output polygons of every receiver's leaves, with the receiver's colour
    // and object index.
    std::vector<std::unique_ptr<HierElem>> GetFinalElements() override;
    // Time limit, stage, counters, quit. Non-zero means stop. (No wait while paused.)
    int SetStage(int step) override;
    // Rays, receivers and iterations on screen ("-" for links).
    void UpdateCounters() override;
    // Every receiver's display colour to its quadtree and then to the vertices. The solve
    // itself only refreshes the receivers' display radiosity; the vertex colours, which no
    // front end shows while it runs, are pushed when the elements are asked for.
    void ColorSolution() override;

    // --- state ---
    const std::vector<HierElem*>& Receivers() const { return receivers; }
    // The index in the patch list of each receiver's patch.
    const std::vector<std::int32_t>& ReceiverPatches() const { return receiverPatch; }
    // Light each receiver has gathered (without the ambient term), per channel.
    const std::vector<Color>& ReceiverRadiosity() const { return radiosity; }
    // Light each patch has received but not yet shot on.
    const std::vector<Color>& UnshotRadiosity() const { return unshot; }
    const Color& Ambient() const { return ambient; }
    std::int32_t Iteration() const { return iteration; }
    std::int32_t Shooter() const { return shooter; }
    double FirstMaxEnergy() const { return firstMaxEnergy; }
    double CurrentMaxEnergy() const { return maxEnergy; }
    // Area x the mean of the three unshot channels of patch p.
    double Energy(std::size_t p) const;

private:
    // The shooter's transfer into a receiver: reflectance x form factor x visibility, 0 when
    // the visibility is not above `minVisibility` or the receiver reflects (almost) nothing.
    // error receives the estimate of how much the light of `shot` the receiver reflects
    // varies over it, weighted by its area.
    Color Transfer(const HierElem& source, const HierElem& receiver, const Color& shot, double minVisibility,
                   float& error) const;
    // Splits receiver i against the current shot; returns false when it cannot be split.
    bool SplitReceiver(std::size_t i, const Color& shot);
    // The ambient term from the unshot radiosity (zero unless the setting asks for it).
    void ComputeAmbient();
    // Every receiver's display radiosity: its radiosity + the ambient term x reflectance.
    void SetDisplayRadiosity();
    // Receivers the initial meshing would make, estimated without making them.
    double PredictReceivers() const;

    std::vector<HierElem*> receivers;
    std::vector<std::int32_t> receiverPatch;
    std::vector<Color> coefficients;   // for the current shooter
    std::vector<float> errors;         // of each receiver against the current shot
    std::vector<Color> radiosity;
    std::vector<Color> unshot;         // per patch
    std::int32_t shooter = 0;
    double maxEnergy = 0.0;
    double firstMaxEnergy = 0.0;
    Color ambient;
    Color interreflection{1.0f, 1.0f, 1.0f};
    double patchArea = 0.0;            // total area of the patches
    std::int32_t iteration = 0;
    // What GetElements returned last, and the polygons it made.
    std::vector<HierElem*> display;
    std::vector<std::unique_ptr<HierElem>> displayPolygons;
};
