// HaarElem: the mesh element the hierarchical solver creates — one constant radiosity per
// colour channel (the piecewise-constant basis), with the radiosity gathered along its links.
#pragma once

#include "rad/HRMeshElem.h"

class HaarElem : public HRMeshElem {
public:
    HaarElem() = default;

    // The channel weights that reduce a colour change to one number (the float nearest 1/3).
    static constexpr float kChannelWeight = 1.0f / 3.0f;

    // --- element family ---
    const char* TypeName() const override { return "haar"; }
    std::unique_ptr<HierElem> New() const override;
    void InitFromParent(HierElem& parent) override;

    // --- solver interface ---
    double RadiosityChange() const override;
    void AddGathered() override { B += gathered; }
    void Push() override;
    void Pull() override;
    void SaveAndClearRadiosity() override;
    void ClearGathered() override { gathered = Color{}; }
    // B := reflectance * B + emission.
    void CalcLeafRadiosity() override;
    void EltSampleTransport(int count, const Vec3d* points, const Vec3d* normals,
                            double* out) const override;
    double EltCalcTransport(HRElem* source, double& out) override;
    Color& GatheredRadiosity() override { return gathered; }
    Color& Radiosity() override { return B; }
    void ReceiveFromDirection(const Color& value, const Vec3d& direction) override;
    void Intensity(Color& out, const Vec3d& direction) const override;

    // --- fields ---
    Color B;         // radiosity
    Color gathered;  // radiosity gathered in this pass, before reflectance
    Color savedB;    // B as it was at the last SaveAndClearRadiosity

protected:
    // A solver element is meshed by the solver's refinement, not by the patch size: it
    // only appends itself.
    void MeshAt(std::vector<HierElem*>& list, double, int) override { list.push_back(this); }
};
